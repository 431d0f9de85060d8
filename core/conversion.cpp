#include "core/conversion.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/content_hash.h"
#include "core/output_path.h"

namespace kovalde {
namespace {

namespace stdfs = std::filesystem;

// Input is read, and text written, in blocks of this size: few system calls, little memory. A
// block and its text (about 2.4 times as much) stay in the processor's second-level cache from
// the read through the encoding to the write's copy; blocks of 256 KiB and more measured slower.
constexpr std::size_t kReadBlockSize = 64 * 1024;

// Short enough to need no allocation of its own.
constexpr char kOutOfMemory[] = "out of memory";

// Leaves a conversion at the first failure; caught once, at the top of each run.
struct Failure {
    OutcomeKind kind;
    std::string reason;
};

// Why an image does not fit the 32-bit addresses of Intel HEX; `at_least` for a pipe that has
// delivered that much so far.
std::string address_space_reason(std::uint32_t base, std::uint64_t size, bool at_least) {
    char text[160];
    const char* more = at_least ? "more than " : "";
    if (base == 0) {
        std::snprintf(text, sizeof text,
                      "%s%" PRIu64 " bytes do not fit in the 4 GiB that Intel HEX addresses", more,
                      size);
    } else {
        std::snprintf(text, sizeof text,
                      "the base 0x%08" PRIX32 " and %s%" PRIu64 " bytes end at 0x%" PRIX64
                      ", past the 4 GiB that Intel HEX addresses",
                      base, more, size, std::uint64_t{base} + size);
    }
    return text;
}

// An input open for conversion, with the size and marks it had when it was opened (none for a
// pipe), and a digest of everything read from it.
struct Input {
    fs::File file;
    std::optional<std::uint64_t> size;
    std::array<std::int64_t, 3> stamp{};
};

Input open_input(const stdfs::path& path, const EncoderOptions& options) {
    Input input;
    try {
        input.file = fs::File::open_for_reading(path);
        input.size = input.file.regular_size();
        if (input.size)
            input.stamp = input.file.content_stamp();
    } catch (const fs::FileSystemError& error) {
        throw Failure{OutcomeKind::OpenFailed, error.what()};
    }
    // Refused before any output exists; a pipe is held to the same limit as it is read.
    if (input.size && *input.size > kAddressSpace - options.base_address) {
        throw Failure{OutcomeKind::InputTooLarge,
                      address_space_reason(options.base_address, *input.size, false)};
    }
    return input;
}

std::size_t read_block(Input& input, std::vector<std::uint8_t>& block) {
    try {
        return input.file.read(block.data(), block.size());
    } catch (const fs::FileSystemError& error) {
        throw Failure{OutcomeKind::ReadFailed, error.what()};
    }
}

void write_text(fs::File& output, const char* text, std::size_t size) {
    try {
        output.write(text, size);
    } catch (const fs::FileSystemError& error) {
        throw Failure{OutcomeKind::WriteFailed, error.what()};
    }
}

[[noreturn]] void throw_changed() {
    throw Failure{OutcomeKind::ReadFailed, "the file changed while it was being read"};
}

// Reads the whole input, writes its Intel HEX text to `output` and returns the digest of what it
// read.
std::uint64_t write_hex(Input& input, fs::File& output, std::vector<std::uint8_t>& block,
                        const EncoderOptions& options, const ProgressCallback& progress) {
    HexEncoder encoder(options);
    std::vector<char> text(encoder.max_text_size(kReadBlockSize) + encoder.max_finish_size());
    ContentHash hash;
    const std::uint64_t room = kAddressSpace - options.base_address;

    for (;;) {
        const std::size_t got = read_block(input, block);
        if (got == 0)
            break;
        const std::uint64_t total = encoder.bytes_encoded() + got;
        if (input.size && total > *input.size) {
            throw Failure{OutcomeKind::ReadFailed, "the file grew while it was being read"};
        }
        if (total > room) {
            throw Failure{OutcomeKind::InputTooLarge,
                          address_space_reason(options.base_address, total, true)};
        }
        hash.update(block.data(), got);
        write_text(output, text.data(), encoder.encode(block.data(), got, text.data()));
        if (progress)
            progress(total);
    }
    // A regular file that ends early was cut short under us: its end is not the image's end.
    if (input.size && encoder.bytes_encoded() != *input.size) {
        throw Failure{OutcomeKind::ReadFailed, "the file shrank while it was being read"};
    }
    write_text(output, text.data(), encoder.finish(text.data()));
    return hash.digest();
}

// Reads a regular input once more and compares it with what was converted. The marks that the
// system keeps miss a rewrite through a shared mapping, so the content itself is compared.
void check_unchanged(Input& input, std::vector<std::uint8_t>& block, std::uint64_t digest) {
    if (!input.size)
        return;  // a pipe cannot be read twice, nor rewritten
    try {
        if (input.file.content_stamp() != input.stamp)
            throw_changed();
        input.file.rewind();
    } catch (const fs::FileSystemError& error) {
        throw Failure{OutcomeKind::ReadFailed, error.what()};
    }
    ContentHash hash;
    std::uint64_t total = 0;
    while (const std::size_t got = read_block(input, block)) {
        total += got;
        if (total > *input.size)
            throw_changed();
        hash.update(block.data(), got);
    }
    if (total != *input.size || hash.digest() != digest)
        throw_changed();
}

// Runs a conversion, turning every failure into its outcome. Running out of memory before the
// output exists means the .hex could not be made; after that, that it could not be written.
template <typename Run>
Outcome guarded(Run&& run) {
    bool writing = false;
    try {
        run(writing);
        return Outcome{};
    } catch (const Failure& failure) {
        return Outcome{failure.kind, failure.reason};
    } catch (const std::bad_alloc&) {
        return Outcome{writing ? OutcomeKind::WriteFailed : OutcomeKind::CreateFailed,
                       kOutOfMemory};
    }
}

void refuse_same_file(bool same) {
    if (same)
        throw Failure{OutcomeKind::InputIsHex, {}};
}

Outcome convert_into(const stdfs::path& input_path, const stdfs::path* chosen_output,
                     const EncoderOptions& options, const ProgressCallback& progress) {
    return guarded([&](bool& writing) {
        Input input = open_input(input_path, options);
        if (!chosen_output && has_hex_extension(input_path))
            throw Failure{OutcomeKind::InputIsHex, {}};
        const stdfs::path requested = chosen_output ? *chosen_output : hex_path_for(input_path);

        fs::OutputTarget target;
        try {
            target = fs::inspect_output(requested);
        } catch (const fs::FileSystemError& error) {
            throw Failure{OutcomeKind::CreateFailed, error.what()};
        }
        refuse_same_file(input.file.is_same_file(target.path));
        if (target.kind == fs::OutputTarget::Kind::Unsupported)
            throw Failure{OutcomeKind::CreateFailed, target.problem};
        if (target.read_only)
            throw Failure{OutcomeKind::WriteFailed, fs::read_only_reason()};

        std::vector<std::uint8_t> block(kReadBlockSize);
        if (target.kind == fs::OutputTarget::Kind::Stream) {
            // A device or a pipe takes the text as it comes; there is nothing to replace.
            fs::File output;
            try {
                output = fs::File::open_stream(target.path);
            } catch (const fs::FileSystemError& error) {
                throw Failure{OutcomeKind::CreateFailed, error.what()};
            }
            writing = true;
            const std::uint64_t digest = write_hex(input, output, block, options, progress);
            try {
                output.close();
            } catch (const fs::FileSystemError& error) {
                throw Failure{OutcomeKind::WriteFailed, error.what()};
            }
            check_unchanged(input, block, digest);
            return;
        }

        std::optional<fs::TemporaryFile> temporary;
        try {
            temporary.emplace(fs::TemporaryFile::create_beside(target.path));
        } catch (const fs::FileSystemError& error) {
            throw Failure{OutcomeKind::CreateFailed, error.what()};
        }
        writing = true;
        const std::uint64_t digest = write_hex(input, temporary->file(), block, options, progress);
        try {
            temporary->file().sync();
        } catch (const fs::FileSystemError& error) {
            throw Failure{OutcomeKind::WriteFailed, error.what()};
        }
        check_unchanged(input, block, digest);
        try {
            temporary->commit(target.path);
        } catch (const fs::FileSystemError& error) {
            throw Failure{OutcomeKind::WriteFailed, error.what()};
        }
    });
}

}  // namespace

Outcome convert_file(const stdfs::path& input, const EncoderOptions& options,
                     const ProgressCallback& progress) {
    return convert_into(input, nullptr, options, progress);
}

Outcome convert_file(const stdfs::path& input, const stdfs::path& output,
                     const EncoderOptions& options, const ProgressCallback& progress) {
    return convert_into(input, &output, options, progress);
}

Outcome convert_to(const stdfs::path& input_path, fs::File& output, const EncoderOptions& options,
                   const ProgressCallback& progress) {
    return guarded([&](bool& writing) {
        Input input = open_input(input_path, options);
        // Standard output redirected onto the input (">>", "1<>") would overwrite what is still
        // to be read.
        refuse_same_file(input.file.is_same_file(output));
        std::vector<std::uint8_t> block(kReadBlockSize);
        writing = true;
        const std::uint64_t digest = write_hex(input, output, block, options, progress);
        // The text has gone out by now; a change still makes the run fail.
        check_unchanged(input, block, digest);
    });
}

}  // namespace kovalde
