#include "core/run/inspection.h"

#include <map>
#include <new>
#include <vector>

#include "core/run/conversion_failure.h"
#include "core/run/conversion_input.h"
#include "core/run/conversion_request.h"
#include "core/run/pipeline.h"
#include "core/run/run_boundary.h"

namespace kovalde {
namespace {

// TEMPORARY until the image store is merged: the data in memory.
class TemporaryStore : public DataSink {
  public:
    void data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i) {
            const auto [at, added] = bytes_.emplace(std::uint64_t{address} + i, bytes[i]);
            if (!added && at->second != bytes[i])
                throw DataConflictError(line, at->first, bytes[i], at->second);
        }
    }
    template <typename Visit>
    void walk(Visit&& visit) {
        for (const auto& [address, byte] : bytes_)
            visit(address, &byte, 1);
    }

  private:
    std::map<std::uint64_t, std::uint8_t> bytes_;
};

// The conversion whose reader reads this input: into a format other than its own, from a pipe
// copied to a file first, as the reader needs to know the extent of the data before it gives it.
ConversionRequest reading_request(const InspectionRequest& request) {
    ConversionRequest conversion;
    conversion.input = request.input;
    conversion.from_standard_input = request.from_standard_input;
    conversion.input_format = request.input_format;
    conversion.output_format =
        request.input_format == InputFormat::Binary ? OutputFormat::Srec : OutputFormat::Binary;
    conversion.encoder.base_address = request.base;
    return conversion;
}

}  // namespace

Inspection inspect(const InspectionRequest& request, const ImageSummer::RangeCallback& range) {
    Inspection inspection;
    const ConversionRequest conversion = reading_request(request);
    inspection.outcome = run_guarded(conversion, [&](bool&, std::vector<OutcomeNote>& notes) {
        try {
            Input input = open_input(request.input, request.from_standard_input,
                                     request.input_format == InputFormat::Binary, request.base);
            const std::unique_ptr<InputReader> reader = make_reader(input, conversion, notes);
            TemporaryStore store;
            reader->read(store, {});
            ImageSummer summer(request.fill, range);
            store.walk([&](std::uint64_t address, const std::uint8_t* bytes, std::size_t size) {
                summer.data(address, bytes, size);
            });
            inspection.summary = summer.finish();
            inspection.start = reader->survey().start;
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
