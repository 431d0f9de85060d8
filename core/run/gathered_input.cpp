/*
 * Reads a whole input into a store backed by a scratch file, then acts as a reader that replays it
 * in address order. The constructor does the gathering through GatherSink and adapts the source's
 * survey to the stored image; read() then works from the store alone.
 */
#include "core/run/gathered_input.h"

#include "core/run/byte_steps.h"
#include "core/run/conversion_failure.h"
#include "core/run/file_adapters.h"

namespace kovalde {
namespace {

// Puts the data into the store; a byte given again with another value goes back to the reader,
// which names the lines that gave it.
class GatherSink : public DataSink {
  public:
    explicit GatherSink(ImageStore& store) : store_(store) {}

    void data(std::uint64_t origin, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        try {
            store_.put(address, bytes, size, 0);
        } catch (const ImageConflictError& conflict) {
            // The store knows the address and both values; origin adds the place in the input.
            throw DataConflictError(origin, conflict.address, conflict.now, conflict.before);
        }
    }

  private:
    ImageStore& store_;
};

}  // namespace

GatheredInput::GatheredInput(InputReader& reader, const ImageSteps& steps, std::uint64_t input_size,
                             const ProgressCallback& progress)
    : input_size_(input_size) {
    // Each object writes through the one made before it, so this order matters.
    scratch_ = failing_as(OutcomeKind::CreateFailed, [] { return fs::File::create_anonymous(); });
    scratch_output_ = std::make_unique<FileOutput>(scratch_);
    store_ = std::make_unique<ImageStore>(*scratch_output_);
    GatherSink sink(*store_);
    try {
        digest_ = reader.read(sink, progress);
    } catch (const OutputWriteError& error) {
        // A full or size-limited folder for temporary files.
        throw Failure{OutcomeKind::WriteFailed, fs::temporary_folder_name() + ": " + error.what()};
    }
    // Runs are half-open and bytes given twice count once.
    store_->for_each_run([&](std::uint64_t lo, std::uint64_t hi) { stored_ += hi - lo; });
    survey_ = reader.survey();
    survey_.extent = store_->extent();
    survey_.given = stored_;
    survey_.goes_back = false;
    // Comes last, so the byte steps start from the gathered extent and count.
    survey_ = survey_after_byte_steps(survey_, steps);
}

GatheredInput::~GatheredInput() = default;

std::optional<std::uint64_t> GatheredInput::read(DataSink& sink, const ProgressCallback& progress) {
    std::uint64_t given = 0;
    store_->for_each_piece([&](std::uint64_t address, const std::uint8_t* bytes, std::size_t size) {
        sink.data(address, static_cast<std::uint32_t>(address), bytes, size);
        given += size;
        // Scales stored bytes to input size: with 1000 stored from a 3000-byte text, 250 given
        // reports 750.
        if (progress && stored_ > 0)
            progress(input_size_ * given / stored_);
    });
    return std::nullopt;
}

}  // namespace kovalde
