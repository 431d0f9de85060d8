#include "core/conversion.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/binary_image.h"
#include "core/file_adapters.h"
#include "core/conversion_failure.h"
#include "core/conversion_input.h"
#include "core/elf_reader.h"
#include "core/hex_reader.h"
#include "core/output_path.h"
#include "core/producer.h"

namespace kovalde {
namespace {

namespace stdfs = std::filesystem;

// Short enough to need no allocation of its own.
constexpr char kOutOfMemory[] = "out of memory";

ConversionRequest binary_to_hex(const EncoderOptions& options) {
    ConversionRequest request;
    request.encoder = options;
    return request;
}

// The run's one error boundary: every exception that leaves a conversion becomes its outcome
// here. The formats' own errors have outcomes of their own. Any other failure, a failed file
// operation that no step named (see failing_as), running out of memory or an error that nothing
// foresaw, means before the output exists that it could not be made, and after that that it
// could not be written; the exception's text is the reason.
template <typename Run>
Outcome guarded(const ConversionRequest& request, Run&& run) {
    Outcome outcome;
    outcome.binary_output = request.output_format == OutputFormat::Binary;
    bool writing = false;
    const auto fail = [&](OutcomeKind kind, std::string reason) {
        outcome.kind = kind;
        outcome.reason = std::move(reason);
        return std::move(outcome);
    };
    const auto output_failure = [&] {
        return writing ? OutcomeKind::WriteFailed : OutcomeKind::CreateFailed;
    };
    try {
        run(writing, outcome.notes);
        return outcome;
    } catch (const Failure& failure) {
        return fail(failure.kind, failure.reason);
    } catch (const HexReadError& error) {
        return fail(OutcomeKind::InvalidHex, error.what());
    } catch (const ElfError& error) {
        return fail(OutcomeKind::InvalidElf, error.what());
    } catch (const ImageLayoutError& error) {
        return fail(error.problem() == ImageLayoutError::Problem::TooLarge
                        ? OutcomeKind::ImageTooLarge
                        : OutcomeKind::DataBelowBase,
                    error.what());
    } catch (const InputChangedError&) {
        return fail(OutcomeKind::ReadFailed, "the file changed while it was being read");
    } catch (const InputReadError& error) {
        return fail(OutcomeKind::ReadFailed, error.what());
    } catch (const OutputWriteError& error) {
        return fail(OutcomeKind::WriteFailed, error.what());
    } catch (const std::bad_alloc&) {
        return fail(output_failure(), kOutOfMemory);
    } catch (const std::exception& error) {
        return fail(output_failure(), error.what());
    }
}

void refuse_same_file(bool same) {
    if (same)
        throw Failure{OutcomeKind::InputIsHex, {}};
}

Input open_for(const ConversionInput& where, const ConversionRequest& request) {
    return open_input(where.path(), where.from_standard_input(),
                      request.input_format == InputFormat::Binary, request.encoder.base_address);
}

void confirm_unchanged(Input& input, const std::optional<std::uint64_t>& digest) {
    if (!digest)
        return;
    std::vector<std::uint8_t> block(kReadBlockSize);
    check_unchanged(input, block, *digest);
}

// A binary image for a device, a pipe or an open file: built where it can be read back, then
// copied out in order once the input was found unchanged.
void produce_image_into_stream(Producer& producer, Input& input, fs::File& output,
                               const ProgressCallback& progress) {
    fs::File scratch =
        failing_as(OutcomeKind::CreateFailed, [] { return fs::File::create_anonymous(); });
    std::optional<std::uint64_t> digest;
    try {
        digest = producer.write(scratch, progress);
    } catch (const OutputWriteError& error) {
        // A full or size-limited folder: named, as the scratch file's creation names it.
        throw Failure{OutcomeKind::WriteFailed, fs::temporary_folder_name() + ": " + error.what()};
    }
    confirm_unchanged(input, digest);
    std::vector<char> block(kReadBlockSize);
    for (std::uint64_t at = 0;;) {
        const std::size_t got = scratch.read_at(at, block.data(), block.size());
        if (got == 0)
            break;
        output.write(block.data(), got);
        at += got;
    }
}

// Returns the digest still to be compared: text goes out as it is made, and the input is compared
// after it; an image is compared before it goes out at all.
std::optional<std::uint64_t> produce_into_stream(Producer& producer, Input& input, fs::File& output,
                                                 const ProgressCallback& progress) {
    if (!producer.writes_image())
        return producer.write(output, progress);
    produce_image_into_stream(producer, input, output, progress);
    return std::nullopt;
}

Outcome convert_into(const ConversionInput& where, const stdfs::path* chosen_output,
                     const ConversionRequest& request, const ProgressCallback& progress) {
    return guarded(request, [&](bool& writing, std::vector<OutcomeNote>& notes) {
        Input input = open_for(where, request);
        const char* extension = output_extension(request.output_format);
        if (!chosen_output && has_extension(where.path(), extension))
            throw Failure{OutcomeKind::InputIsHex, {}};
        const stdfs::path requested =
            chosen_output ? *chosen_output : path_with_extension(where.path(), extension);

        const fs::OutputTarget target = fs::inspect_output(requested, extension);
        refuse_same_file(input.file.is_same_file(target.path));
        if (target.kind == fs::OutputTarget::Kind::Unsupported)
            throw Failure{OutcomeKind::CreateFailed, target.problem};
        if (target.read_only)
            throw Failure{OutcomeKind::WriteFailed, fs::read_only_reason()};

        const std::unique_ptr<Producer> producer = make_producer(input, request, notes);
        if (target.kind == fs::OutputTarget::Kind::Stream) {
            // A device or a pipe takes the output as it comes; there is nothing to replace.
            fs::File output = fs::File::open_stream(target.path);
            writing = true;
            const auto digest = produce_into_stream(*producer, input, output, progress);
            output.close();
            confirm_unchanged(input, digest);
            return;
        }

        fs::TemporaryFile temporary =
            fs::TemporaryFile::create_beside(target.path, producer->writes_image());
        writing = true;
        const auto digest = producer->write(temporary.file(), progress);
        temporary.file().sync();
        // Compared after the sync, which may take long, and right before the commit.
        confirm_unchanged(input, digest);
        temporary.commit(target.path);
    });
}

}  // namespace

const stdfs::path& ConversionInput::no_path() {
    static const stdfs::path none;
    return none;
}

Outcome convert_file(const stdfs::path& input, const EncoderOptions& options,
                     const ProgressCallback& progress) {
    return convert_into(input, nullptr, binary_to_hex(options), progress);
}

Outcome convert_file(const stdfs::path& input, const stdfs::path& output,
                     const EncoderOptions& options, const ProgressCallback& progress) {
    return convert_into(input, &output, binary_to_hex(options), progress);
}

Outcome convert_to(const stdfs::path& input, fs::File& output, const EncoderOptions& options,
                   const ProgressCallback& progress) {
    return convert_to(ConversionInput(input), output, binary_to_hex(options), progress);
}

Outcome convert_file(const ConversionInput& input, const ConversionRequest& request,
                     const ProgressCallback& progress) {
    return convert_into(input, nullptr, request, progress);
}

Outcome convert_file(const ConversionInput& input, const stdfs::path& output,
                     const ConversionRequest& request, const ProgressCallback& progress) {
    return convert_into(input, &output, request, progress);
}

Outcome convert_to(const ConversionInput& where, fs::File& output, const ConversionRequest& request,
                   const ProgressCallback& progress) {
    return guarded(request, [&](bool& writing, std::vector<OutcomeNote>& notes) {
        Input input = open_for(where, request);
        // Standard output redirected onto the input (">>", "1<>") would overwrite what is still
        // to be read.
        refuse_same_file(input.file.is_same_file(output));
        const std::unique_ptr<Producer> producer = make_producer(input, request, notes);
        writing = true;
        // Text has gone out by the time the input is compared; a change still makes the run
        // fail.
        confirm_unchanged(input, produce_into_stream(*producer, input, output, progress));
    });
}

}  // namespace kovalde
