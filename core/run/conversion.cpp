#include "core/run/conversion.h"

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/formats/elf_reader.h"
#include "core/formats/hex_reader.h"
#include "core/formats/srec_reader.h"
#include "core/formats/ti_txt_reader.h"
#include "core/image/binary_image.h"
#include "core/run/byte_steps.h"
#include "core/run/conversion_failure.h"
#include "core/run/conversion_input.h"
#include "core/run/file_adapters.h"
#include "core/run/first_reading_image.h"
#include "core/run/format_recognition.h"
#include "core/run/format_table.h"
#include "core/run/gathered_input.h"
#include "core/run/image_source.h"
#include "core/run/output_target.h"
#include "core/run/overlapped_pass.h"
#include "core/run/pipeline.h"
#include "core/run/report_writer.h"

namespace kovalde {
namespace {

namespace stdfs = std::filesystem;

// Short enough to need no allocation of its own.
constexpr char kOutOfMemory[] = "out of memory";

struct Ending {
    OutcomeKind kind;
    std::string reason;
    std::optional<Culprit> culprit = std::nullopt;
};

// The one place where what a run throws becomes its outcome; called from a catch-all handler.
// The formats' own errors have outcomes of their own. Any other failure, a failed file operation
// that no step named (see failing_as), running out of memory or an error that nothing foresaw,
// means before the output exists that it could not be made, and after that that it could not be
// written; the exception's text is the reason. What is not a standard exception passes through.
Ending current_ending(bool writing) {
    const OutcomeKind output_failure =
        writing ? OutcomeKind::WriteFailed : OutcomeKind::CreateFailed;
    try {
        throw;
    } catch (const Failure& failure) {
        return {failure.kind, failure.reason, failure.culprit};
    } catch (const HexReadError& error) {
        return {OutcomeKind::InvalidHex, error.what()};
    } catch (const SrecReadError& error) {
        return {OutcomeKind::InvalidSrec, error.what()};
    } catch (const TiTxtReadError& error) {
        return {OutcomeKind::InvalidTiTxt, error.what()};
    } catch (const ElfError& error) {
        return {OutcomeKind::InvalidElf, error.what()};
    } catch (const ImageLayoutError& error) {
        return {error.problem() == ImageLayoutError::Problem::TooLarge ? OutcomeKind::ImageTooLarge
                                                                       : OutcomeKind::DataBelowBase,
                error.what()};
    } catch (const DataConflictError& error) {
        return {OutcomeKind::DataConflict, error.what()};
    } catch (const InputChangedError&) {
        return {OutcomeKind::ReadFailed, "the file changed while it was being read"};
    } catch (const InputReadError& error) {
        return {OutcomeKind::ReadFailed, error.what()};
    } catch (const OutputWriteError& error) {
        return {OutcomeKind::WriteFailed, error.what()};
    } catch (const std::bad_alloc&) {
        return {output_failure, kOutOfMemory};
    } catch (const std::exception& error) {
        return {output_failure, error.what()};
    }
}

// Whether an outcome is a format's own refusal of its input.
bool is_read_error(OutcomeKind kind) {
    return kind == OutcomeKind::InvalidHex || kind == OutcomeKind::InvalidElf ||
           kind == OutcomeKind::InvalidSrec || kind == OutcomeKind::InvalidTiTxt;
}

// The file that an outcome concerns.
Culprit culprit_of(OutcomeKind kind) {
    switch (kind) {
        case OutcomeKind::OpenFailed:
        case OutcomeKind::ReadFailed:
        case OutcomeKind::OutputIsInput:
        case OutcomeKind::InputTooLarge:
        case OutcomeKind::InvalidHex:
        case OutcomeKind::InvalidElf:
        case OutcomeKind::InvalidSrec:
        case OutcomeKind::InvalidTiTxt:
            return Culprit::Input;
        case OutcomeKind::CreateFailed:
        case OutcomeKind::WriteFailed:
            return Culprit::Output;
        default:
            return Culprit::Run;
    }
}

// The last comparison of the inputs with what was converted: made once, at the first call, which
// comes as late as the output allows (before the commit, or before anything goes to a stream
// that cannot take it back).
class LastComparison {
  public:
    using Compare = std::function<void(const std::optional<std::uint64_t>& digest)>;
    explicit LastComparison(Compare compare) : compare_(std::move(compare)) {}

    void operator()(const std::optional<std::uint64_t>& digest) {
        if (done_)
            return;
        done_ = true;
        compare_(digest);
    }

  private:
    Compare compare_;
    bool done_ = false;
};

// The reader's data through the writer into `output`; returns the digest still to be compared.
std::optional<std::uint64_t> pass(InputReader& reader, OutputPlan& plan, fs::File& output,
                                  const ProgressCallback& progress) {
    const std::unique_ptr<OutputWriter> writer = plan.open(output);
    const std::optional<std::uint64_t> digest = reader.read(*writer, progress);
    writer->finish();
    return digest;
}

class Run {
  public:
    Run(const ConversionRequest& request, RunPlace& place, std::vector<OutcomeNote>& notes)
        : request_(request), output_(request.output), place_(place), notes_(notes) {}

    void carry_out() {
        if (request_.inputs.empty())
            throw Failure{OutcomeKind::OpenFailed, "no input"};
        // One input streams through, its byte steps between its reader and the writer (gathered
        // first when its data goes back and the output takes it in address order); other steps,
        // merges and reports gather it into an image first.
        const ImageSteps& steps = request_.steps;
        const OutputNeeds needs = output_needs(output_.format);
        if (request_.inputs.size() == 1 && !steps.needs_image() && !output_.report &&
            streams_byte_steps(steps, needs)) {
            check_byte_steps(steps);
            stream_one();
        } else {
            through_image();
        }
    }

  private:
    // The output's target when it is a path, checked before anything is read; `is_input` says
    // whether a path is an input already open.
    std::optional<fs::OutputTarget> target(
        const std::function<bool(const stdfs::path&)>& is_input) const {
        if (output_.report || output_.file)
            return std::nullopt;
        return checked_output_target(output_, request_.inputs.front().path,
                                     [&](const stdfs::path& path) {
                                         if (is_input(path))
                                             throw Failure{OutcomeKind::OutputIsInput, {}};
                                     });
    }

    void stream_one() {
        const RunInput& spec = request_.inputs.front();
        Input input = open_input(spec.path, spec.from_standard_input);
        // Standard output redirected onto the input (">>", "1<>") would overwrite what is still
        // to be read.
        if (output_.file && input.file.is_same_file(*output_.file))
            throw Failure{OutcomeKind::OutputIsInput, {}};
        const std::optional<fs::OutputTarget> path_target =
            target([&](const stdfs::path& path) { return input.file.is_same_file(path); });

        const auto [format, reason] = recognise_format(spec, input);
        place_.by_content = reason == FormatReason::Content ? std::optional(format) : std::nullopt;
        if (format == InputFormat::Binary)
            refuse_too_large(input, spec.address.value_or(0));
        ReaderOptions options = streaming_options(spec, output_);
        // A binary image that replaces a file is written as a text is first read, when it can be:
        // the data must go to it as the reader gives it.
        std::optional<FirstReadingImage> image;
        if (output_needs(output_.format).image && !request_.steps.any() && path_target &&
            path_target->kind != fs::OutputTarget::Kind::Stream) {
            image.emplace(path_target->path, output_.image, place_);
            options.first_sink = &*image;
            options.progress = request_.progress;
        }
        const std::unique_ptr<InputReader> reader =
            make_input_reader(input, format, options, notes_);
        tell_seen(request_, 0, format, reason, input, reader->survey());
        // Start records that differ, for an output that keeps no start address.
        if (!output_needs(output_.format).start && reader->survey().start_conflict)
            notes_.push_back(OutcomeNote::StartDropped);

        // Records that go back are put in address order, each byte once, through an image; the
        // input is then read whole, and compared before anything goes where it cannot be taken
        // back.
        std::optional<GatheredInput> gathered;
        if (output_needs(output_.format).ordered && reader->survey().goes_back)
            gathered.emplace(*reader, request_.steps, input.size.value_or(0), request_.progress);

        std::vector<std::uint8_t> block;
        LastComparison compare([&](const std::optional<std::uint64_t>& given) {
            const std::optional<std::uint64_t> digest = gathered ? gathered->digest() : given;
            if (!digest)
                return;
            block.resize(kReadBlockSize);
            check_unchanged(input, block, *digest);
        });
        if (gathered)
            write(*gathered, path_target, compare, input.size, true);
        else
            write(*reader, path_target, compare, input.size, false, image ? &*image : nullptr);
    }

    void through_image() {
        const std::optional<fs::OutputTarget> path_target =
            target([](const stdfs::path&) { return false; });
        const auto is_output = [&](const fs::File& input) {
            if (output_.file)
                return input.is_same_file(*output_.file);
            return path_target && input.is_same_file(path_target->path);
        };
        ImageSource image(request_, place_, is_output, notes_);
        LastComparison compare([&](const std::optional<std::uint64_t>&) { image.confirm(); });
        write(image, path_target, compare, image.input_size(), true);
    }

    // The data of `reader` into the output. `read_whole` says that the inputs were read whole
    // already, so that they are compared before anything goes where it cannot be taken back.
    // `image` is the binary image that the reader's first reading may have written already.
    void write(InputReader& reader, const std::optional<fs::OutputTarget>& path_target,
               LastComparison& compare, const std::optional<std::uint64_t>& input_size,
               bool read_whole, FirstReadingImage* image = nullptr) {
        if (output_.report) {
            ReportWriter writer(*output_.report, output_.image.fill);
            const std::unique_ptr<OutputWriter> steps = byte_steps_into(writer, request_.steps);
            reader.read(*steps, request_.progress);
            steps->finish();
            compare(std::nullopt);
            output_.report->finish(writer.summary(), reader.survey().start);
            return;
        }
        // An image's survey tells the data after its steps already.
        const std::unique_ptr<OutputPlan> plan = with_byte_steps(
            plan_output(output_, read_whole
                                     ? reader.survey()
                                     : survey_after_byte_steps(reader.survey(), request_.steps)),
            request_.steps);
        if (output_.file) {
            if (read_whole)
                compare(std::nullopt);
            place_.writing = true;
            compare(pass_in_order(reader, *plan, *output_.file, compare));
            return;
        }
        if (path_target->kind == fs::OutputTarget::Kind::Stream) {
            // A device or a pipe takes the output as it comes; there is nothing to replace.
            if (read_whole)
                compare(std::nullopt);
            fs::File stream = fs::File::open_stream(path_target->path);
            place_.writing = true;
            const auto digest = pass_in_order(reader, *plan, stream, compare);
            stream.close();
            compare(digest);
            return;
        }

        fs::TemporaryFile* written = image ? image->holding(plan->image_layout()) : nullptr;
        std::optional<fs::TemporaryFile> made;
        if (!written)
            made.emplace(fs::TemporaryFile::create_beside(path_target->path,
                                                          output_needs(output_.format).image));
        fs::TemporaryFile& temporary = written ? *written : *made;
        place_.writing = true;
        const auto confirm = [&](const std::optional<std::uint64_t>& digest) { compare(digest); };
        if (written) {
            // The reader gives nothing more: its first reading wrote the image.
            const auto digest = reader.read(*image, request_.progress);
            image->finish();
            temporary.file().sync();
            compare(digest);
        } else if (!pass_overlapped(reader, *plan, temporary.file(), input_size, request_,
                                    confirm)) {
            // Text from inputs of some size is written on a second thread, and compared meanwhile.
            const auto digest = pass(reader, *plan, temporary.file(), request_.progress);
            temporary.file().sync();
            // Compared after the sync, which may take long, and right before the commit.
            compare(digest);
        }
        temporary.commit(path_target->path);
    }

    // Into a device, a pipe or an open file, in order. Returns the digest still to be compared:
    // text goes out as it is made, and the input is compared after it; an image is built where it
    // can be read back, and compared before it goes out at all.
    std::optional<std::uint64_t> pass_in_order(InputReader& reader, OutputPlan& plan,
                                               fs::File& output, LastComparison& compare) {
        if (!output_needs(output_.format).image)
            return pass(reader, plan, output, request_.progress);
        fs::File scratch =
            failing_as(OutcomeKind::CreateFailed, [] { return fs::File::create_anonymous(); });
        std::optional<std::uint64_t> digest;
        try {
            digest = pass(reader, plan, scratch, request_.progress);
        } catch (const OutputWriteError& error) {
            // A full or size-limited folder: named, as the scratch file's creation names it.
            throw Failure{OutcomeKind::WriteFailed,
                          fs::temporary_folder_name() + ": " + error.what()};
        }
        compare(digest);
        copy_whole(scratch, output);
        return std::nullopt;
    }

    const ConversionRequest& request_;
    const RunOutput& output_;
    RunPlace& place_;
    std::vector<OutcomeNote>& notes_;
};

}  // namespace

Outcome convert(const ConversionRequest& request) {
    Outcome outcome;
    outcome.output = request.output.format;
    RunPlace place;
    try {
        Run(request, place, outcome.notes).carry_out();
        return outcome;
    } catch (...) {
        Ending ending = current_ending(place.writing);
        // A report writes nothing: its own scratch file failing is a failure to read.
        if (request.output.report &&
            (ending.kind == OutcomeKind::CreateFailed || ending.kind == OutcomeKind::WriteFailed))
            ending.kind = OutcomeKind::ReadFailed;
        outcome.kind = ending.kind;
        outcome.reason = std::move(ending.reason);
        outcome.culprit = ending.culprit.value_or(culprit_of(ending.kind));
        outcome.input = place.input;
        if (place.by_content && is_read_error(ending.kind))
            outcome.reason +=
                " (" + std::string(format_row(*place.by_content).title) + " by its content)";
        return outcome;
    }
}

}  // namespace kovalde
