#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/image/image_store.h"
#include "core/os/file_system.h"
#include "core/run/conversion_request.h"
#include "core/run/pipeline.h"

namespace kovalde {

// One input's data gathered into an image and given again in address order, each byte once: what
// an output in address order takes from a text whose records go back. The image is held in a file
// without a name in the system's folder for temporary files, as a merge's is, so memory does not
// grow with the data; a byte given twice with two values is the reader's own error, naming both
// lines. The whole input is read when this is made, before any output exists.
class GatheredInput : public InputReader {
  public:
    // Reads all of `reader`'s data, reporting `progress` as it goes. The survey is the reader's,
    // with the byte steps of `steps` carried out, as the writer is told of them.
    GatheredInput(InputReader& reader, const ImageSteps& steps, std::uint64_t input_size,
                  const ProgressCallback& progress);
    ~GatheredInput() override;

    // Gives the image in address order; nothing is left to compare with a digest.
    std::optional<std::uint64_t> read(DataSink& sink, const ProgressCallback& progress) override;
    // The digest of the input as the gathering read it, for the last comparison.
    const std::optional<std::uint64_t>& digest() const { return digest_; }

  private:
    fs::File scratch_;
    std::unique_ptr<PositionedOutput> scratch_output_;
    std::unique_ptr<ImageStore> store_;
    std::optional<std::uint64_t> digest_;
    std::uint64_t input_size_ = 0;
    std::uint64_t stored_ = 0;
};

}  // namespace kovalde
