#include "core/conversion.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/output_path.h"

namespace kovalde {
namespace {

namespace stdfs = std::filesystem;

// Input is read, and text written, in blocks of this size: few system calls, little memory. A
// block and its text (about 2.4 times as much) stay in the processor's second-level cache from
// the read through the encoding to the write's copy; blocks of 256 KiB and more measured slower.
constexpr std::size_t kReadBlockSize = 64 * 1024;

// Leaves a conversion at the first failure; caught once, at the top of each run.
struct Failure {
    OutcomeKind kind;
    std::string reason;
};

// An input open for conversion, with the size it had when it was opened (none for a pipe).
struct Input {
    fs::File file;
    std::optional<std::uint64_t> size;
    std::array<std::int64_t, 3> stamp{};
};

// Removes a temporary file when the run leaves before the file has been put in place.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!path_.empty())
            fs::remove_quietly(path_);
    }

    stdfs::path& path() { return path_; }
    void keep() { path_.clear(); }

  private:
    stdfs::path path_;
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
        throw Failure{OutcomeKind::InputTooLarge, {}};
    }
    return input;
}

void write_text(fs::File& output, const char* text, std::size_t size) {
    try {
        output.write(text, size);
    } catch (const fs::FileSystemError& error) {
        throw Failure{OutcomeKind::WriteFailed, error.what()};
    }
}

// Reads the whole input and writes its Intel HEX text to `output`.
void write_hex(Input& input, fs::File& output, const EncoderOptions& options) {
    HexEncoder encoder(options);
    std::vector<std::uint8_t> block(kReadBlockSize);
    std::vector<char> text(encoder.max_text_size(kReadBlockSize) + encoder.max_finish_size());
    const std::uint64_t room = kAddressSpace - options.base_address;

    for (;;) {
        std::size_t got = 0;
        try {
            got = input.file.read(block.data(), block.size());
        } catch (const fs::FileSystemError& error) {
            throw Failure{OutcomeKind::ReadFailed, error.what()};
        }
        if (got == 0)
            break;
        const std::uint64_t total = encoder.bytes_encoded() + got;
        if (input.size && total > *input.size) {
            throw Failure{OutcomeKind::ReadFailed, "the file grew while it was being read"};
        }
        if (total > room) {
            throw Failure{OutcomeKind::InputTooLarge, {}};
        }
        write_text(output, text.data(), encoder.encode(block.data(), got, text.data()));
    }
    // A regular file that ends early was cut short under us: its end is not the image's end.
    if (input.size && encoder.bytes_encoded() != *input.size) {
        throw Failure{OutcomeKind::ReadFailed, "the file shrank while it was being read"};
    }
    // The same size is not the same content: a file rewritten in place mixes two versions.
    try {
        if (input.size && input.file.content_stamp() != input.stamp) {
            throw Failure{OutcomeKind::ReadFailed, "the file changed while it was being read"};
        }
    } catch (const fs::FileSystemError& error) {
        throw Failure{OutcomeKind::ReadFailed, error.what()};
    }
    write_text(output, text.data(), encoder.finish(text.data()));
}

Outcome convert_into(const stdfs::path& input_path, const stdfs::path& output_path,
                     const EncoderOptions& options, bool refuse_hex_name) {
    try {
        Input input = open_input(input_path, options);
        if ((refuse_hex_name && has_hex_extension(input_path)) ||
            input.file.is_same_file(output_path)) {
            throw Failure{OutcomeKind::InputIsHex, {}};
        }
        std::error_code ignored;
        if (stdfs::is_directory(output_path, ignored)) {
            throw Failure{OutcomeKind::CreateFailed, "Is a directory"};
        }

        // Declared before the output so that the file is closed before it is removed.
        TemporaryFile temporary;
        fs::File output;
        try {
            output = fs::create_temporary_beside(output_path, temporary.path());
        } catch (const fs::FileSystemError& error) {
            throw Failure{OutcomeKind::CreateFailed, error.what()};
        }

        write_hex(input, output, options);
        try {
            output.sync();
            output.close();
            fs::replace_file(temporary.path(), output_path);
        } catch (const fs::FileSystemError& error) {
            throw Failure{OutcomeKind::WriteFailed, error.what()};
        }
        temporary.keep();
        return Outcome{};
    } catch (const Failure& failure) {
        return Outcome{failure.kind, failure.reason};
    }
}

}  // namespace

Outcome convert_file(const stdfs::path& input, const EncoderOptions& options) {
    return convert_into(input, hex_path_for(input), options, true);
}

Outcome convert_file(const stdfs::path& input, const stdfs::path& output,
                     const EncoderOptions& options) {
    return convert_into(input, output, options, false);
}

Outcome convert_to(const stdfs::path& input_path, fs::File& output, const EncoderOptions& options) {
    try {
        Input input = open_input(input_path, options);
        write_hex(input, output, options);
        return Outcome{};
    } catch (const Failure& failure) {
        return Outcome{failure.kind, failure.reason};
    }
}

}  // namespace kovalde
