#include "core/run/inspection.h"

#include <new>
#include <vector>

#include "core/image/image_store.h"
#include "core/run/conversion_failure.h"
#include "core/run/conversion_input.h"
#include "core/run/conversion_request.h"
#include "core/run/file_adapters.h"
#include "core/run/format_recognition.h"
#include "core/run/pipeline.h"
#include "core/run/run_boundary.h"

namespace kovalde {
namespace {

// Puts the data into the store. A byte given twice with two values is the conflict that the text
// readers name by the lines of both.
class StoreSink : public DataSink {
  public:
    explicit StoreSink(ImageStore& store) : store_(store) {}
    void data(std::uint64_t origin, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        try {
            store_.put(address, bytes, size, 0);
        } catch (const ImageConflictError& conflict) {
            throw DataConflictError(origin, conflict.address, conflict.now, conflict.before);
        }
    }

  private:
    ImageStore& store_;
};

// The conversion whose reader reads this input as --info needs it: into a text format other than
// its own, which asks for no image (no base to hold the data to) and reads a binary input from a
// pipe as it comes.
ConversionRequest reading_request(const InspectionRequest& request, InputFormat format) {
    ConversionRequest conversion;
    conversion.input = request.input;
    conversion.from_standard_input = request.from_standard_input;
    conversion.input_format = format;
    conversion.output_format =
        format == InputFormat::Ihex ? OutputFormat::Srec : OutputFormat::Ihex;
    conversion.encoder.base_address = request.base;
    return conversion;
}

}  // namespace

Inspection inspect(const InspectionRequest& request, const std::function<void(InputFormat)>& format,
                   const ImageSummer::RangeCallback& range) {
    Inspection inspection;
    ConversionRequest conversion =
        reading_request(request, request.input_format.value_or(InputFormat::Binary));
    inspection.outcome = run_guarded(conversion, [&](bool&, std::vector<OutcomeNote>& notes) {
        try {
            Input input = open_input(request.input, request.from_standard_input,
                                     request.input_format == InputFormat::Binary, request.base);
            if (!request.input_format)
                conversion = reading_request(
                    request, recognise_format(request.input, request.from_standard_input, input));
            format(conversion.input_format);
            const std::unique_ptr<InputReader> reader = make_reader(input, conversion, notes);
            fs::File scratch =
                failing_as(OutcomeKind::ReadFailed, [] { return fs::File::create_anonymous(); });
            FileOutput scratch_output(scratch);
            ImageStore store(scratch_output);
            StoreSink sink(store);
            reader->read(sink, {});
            ImageSummer summer(request.fill, range);
            store.for_each_piece([&](std::uint64_t address, const std::uint8_t* bytes,
                                     std::size_t size) { summer.data(address, bytes, size); });
            inspection.summary = summer.finish();
            inspection.start = reader->survey().start;
        } catch (const OutputWriteError& error) {
            // The scratch file's own failures (a full folder, a file-size limit) name its folder,
            // as its creation's do: nothing else is written.
            throw Failure{OutcomeKind::ReadFailed,
                          fs::temporary_folder_name() + ": " + error.what()};
        } catch (const DataConflictError&) {
            // A text names the two lines of a conflict itself, and an ELF file whose segments
            // overlap with different bytes is refused with its headers: here, only a file that
            // changed gives a byte twice with two values.
            throw_changed();
        } catch (const std::bad_alloc&) {
            // Nothing is written: running out of memory is the reading's failure.
            throw Failure{OutcomeKind::ReadFailed, "out of memory"};
        }
    });
    return inspection;
}

}  // namespace kovalde
