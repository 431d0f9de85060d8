#include "core/run/conversion.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/image/binary_image.h"
#include "core/run/file_adapters.h"
#include "core/run/conversion_failure.h"
#include "core/run/conversion_input.h"
#include "core/run/conversion_request.h"
#include "core/run/image_run.h"
#include "core/formats/elf_reader.h"
#include "core/formats/hex_reader.h"
#include "core/formats/srec_reader.h"
#include "core/run/output_target.h"
#include "core/run/overlapped_pass.h"
#include "core/run/pipeline.h"
#include "core/run/run_boundary.h"

namespace kovalde {
namespace {

namespace stdfs = std::filesystem;

// Short enough to need no allocation of its own.
constexpr char kOutOfMemory[] = "out of memory";

// The run's one error boundary: every exception that leaves a conversion becomes its outcome
// here. The formats' own errors have outcomes of their own. Any other failure, a failed file
// operation that no step named (see failing_as), running out of memory or an error that nothing
// foresaw, means before the output exists that it could not be made, and after that that it
// could not be written; the exception's text is the reason.
template <typename Run>
Outcome guarded(const ConversionRequest& request, Run&& run) {
    Outcome outcome;
    outcome.output = request.output_format;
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
    } catch (const SrecReadError& error) {
        return fail(OutcomeKind::InvalidSrec, error.what());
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

// The output would be the input: writing it would destroy what is still to be read.
void refuse_same_file(bool same) {
    if (same)
        throw Failure{OutcomeKind::OutputIsInput, {}};
}

Input open_for(const ConversionRequest& request) {
    return open_input(request.input, request.from_standard_input,
                      request.input_format == InputFormat::Binary, request.encoder.base_address);
}

void confirm_unchanged(Input& input, const std::optional<std::uint64_t>& digest) {
    if (!digest)
        return;
    std::vector<std::uint8_t> block(kReadBlockSize);
    check_unchanged(input, block, *digest);
}

// The reader's data through the writer into `output`; returns the digest still to be compared.
std::optional<std::uint64_t> pass(InputReader& reader, OutputPlan& plan, fs::File& output,
                                  const ProgressCallback& progress) {
    const std::unique_ptr<OutputWriter> writer = plan.open(output);
    const std::optional<std::uint64_t> digest = reader.read(*writer, progress);
    writer->finish();
    return digest;
}

// Into a device, a pipe or an open file, in order. Returns the digest still to be compared: text
// goes out as it is made, and the input is compared after it; an image is built where it can be
// read back, and compared before it goes out at all.
std::optional<std::uint64_t> pass_in_order(InputReader& reader, OutputPlan& plan, Input& input,
                                           fs::File& output, const ConversionRequest& request) {
    if (!output_needs(request.output_format).image)
        return pass(reader, plan, output, request.progress);
    fs::File scratch =
        failing_as(OutcomeKind::CreateFailed, [] { return fs::File::create_anonymous(); });
    std::optional<std::uint64_t> digest;
    try {
        digest = pass(reader, plan, scratch, request.progress);
    } catch (const OutputWriteError& error) {
        // A full or size-limited folder: named, as the scratch file's creation names it.
        throw Failure{OutcomeKind::WriteFailed, fs::temporary_folder_name() + ": " + error.what()};
    }
    confirm_unchanged(input, digest);
    copy_whole(scratch, output);
    return std::nullopt;
}

struct Pipeline {
    std::unique_ptr<InputReader> reader;
    std::unique_ptr<OutputPlan> plan;
};

// Everything read and planned that must be, before any output exists.
Pipeline prepare(Input& input, const ConversionRequest& request, std::vector<OutcomeNote>& notes) {
    Pipeline pipeline;
    pipeline.reader = make_reader(input, request, notes);
    pipeline.plan = plan_output(request, pipeline.reader->survey());
    return pipeline;
}

void convert_into_open_file(const ConversionRequest& request, bool& writing,
                            std::vector<OutcomeNote>& notes) {
    Input input = open_for(request);
    fs::File& output = *request.output_file;
    // Standard output redirected onto the input (">>", "1<>") would overwrite what is still to
    // be read.
    refuse_same_file(input.file.is_same_file(output));
    const Pipeline pipeline = prepare(input, request, notes);
    writing = true;
    // Text has gone out by the time the input is compared; a change still makes the run fail.
    confirm_unchanged(input,
                      pass_in_order(*pipeline.reader, *pipeline.plan, input, output, request));
}

void convert_into_path(const ConversionRequest& request, bool& writing,
                       std::vector<OutcomeNote>& notes) {
    Input input = open_for(request);
    const fs::OutputTarget target = checked_output_target(
        request, request.input,
        [&](const stdfs::path& path) { refuse_same_file(input.file.is_same_file(path)); });

    const Pipeline pipeline = prepare(input, request, notes);
    if (target.kind == fs::OutputTarget::Kind::Stream) {
        // A device or a pipe takes the output as it comes; there is nothing to replace.
        fs::File output = fs::File::open_stream(target.path);
        writing = true;
        const auto digest = pass_in_order(*pipeline.reader, *pipeline.plan, input, output, request);
        output.close();
        confirm_unchanged(input, digest);
        return;
    }

    fs::TemporaryFile temporary =
        fs::TemporaryFile::create_beside(target.path, output_needs(request.output_format).image);
    writing = true;
    const auto confirm = [&](const std::optional<std::uint64_t>& digest) {
        confirm_unchanged(input, digest);
    };
    // Text from inputs of some size is written on a second thread, and compared meanwhile.
    if (!pass_overlapped(*pipeline.reader, *pipeline.plan, temporary.file(), input.size, request,
                         confirm)) {
        const auto digest =
            pass(*pipeline.reader, *pipeline.plan, temporary.file(), request.progress);
        temporary.file().sync();
        // Compared after the sync, which may take long, and right before the commit.
        confirm(digest);
    }
    temporary.commit(target.path);
}

}  // namespace

Outcome convert(const ConversionRequest& request) {
    return guarded(request, [&](bool& writing, std::vector<OutcomeNote>& notes) {
        if (is_image_run(request))
            run_image(request, writing, notes);
        else if (request.output_file)
            convert_into_open_file(request, writing, notes);
        else
            convert_into_path(request, writing, notes);
    });
}

Outcome run_guarded(const ConversionRequest& request, const GuardedJob& job) {
    return guarded(request, job);
}

}  // namespace kovalde
