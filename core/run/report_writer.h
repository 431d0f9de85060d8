#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/image/image_summary.h"
#include "core/run/conversion_request.h"
#include "core/run/pipeline.h"

namespace kovalde {

// The output of a run that writes nothing: the data, in address order, summed up for a
// RunReport, each range as soon as it ends.
class ReportWriter : public OutputWriter {
  public:
    ReportWriter(RunReport& report, std::uint8_t fill);

    void data(std::uint64_t origin, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override;
    void finish() override;
    // The whole, once finish() has run: for the report when the run has ended well.
    const ImageSummary& summary() const { return summary_; }

  private:
    ImageSummer summer_;
    ImageSummary summary_;
};

}  // namespace kovalde
