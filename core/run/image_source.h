#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/image/image_store.h"
#include "core/os/file_system.h"
#include "core/run/conversion_failure.h"
#include "core/run/conversion_request.h"
#include "core/run/outcome.h"
#include "core/run/pipeline.h"

namespace kovalde {

// The image that a run's inputs make, with its steps carried out: what the output's writer takes
// when a run merges, shapes or reports. Each input is opened in turn, read whole into one image
// held in a file without a name in the system's folder for temporary files, and closed; a
// byte given twice with two values is a conflict that names both inputs. The steps follow, then
// the image is given in address order.
class ImageSource : public InputReader {
  public:
    // Reads every input and carries out the steps. `is_output` says whether an open input is the
    // run's output, which is refused. `place` follows the input being read.
    ImageSource(const ConversionRequest& request, RunPlace& place,
                const std::function<bool(const fs::File&)>& is_output,
                std::vector<OutcomeNote>& notes);
    ~ImageSource() override;

    // Gives the image in address order; nothing is left to compare with a digest.
    std::optional<std::uint64_t> read(DataSink& sink, const ProgressCallback& progress) override;
    // Reads every input once more and compares it with what went into the image.
    void confirm();
    // The bytes of all inputs, as far as their sizes are known.
    std::uint64_t input_size() const { return input_size_; }

  private:
    struct Read;

    void read_inputs(const std::function<bool(const fs::File&)>& is_output);
    void read_input(std::size_t index, const std::function<bool(const fs::File&)>& is_output,
                    std::uint64_t done);
    void take_start(std::size_t index, const DataSurvey& survey);
    void shape();
    void checksum(const ChecksumStep& step);
    void lpc_checksum(const LpcStep& step);

    const ConversionRequest& request_;
    RunPlace& place_;
    std::vector<OutcomeNote>& notes_;
    fs::File scratch_;
    std::unique_ptr<PositionedOutput> scratch_output_;
    std::unique_ptr<ImageStore> store_;
    std::vector<Read> reads_;
    std::optional<std::uint32_t> start_;
    std::size_t start_from_ = 0;
    // The byte order that the inputs say, when those that say one agree.
    std::optional<ByteOrder> byte_order_;
    bool byte_orders_differ_ = false;
    std::uint64_t input_size_ = 0;
    std::uint64_t stored_ = 0;  // the bytes of the image
};

}  // namespace kovalde
