/*
 * Data goes straight to a summer, which calls the report back.
 */
#include "core/run/report_writer.h"

namespace kovalde {

// The callback holds `report` by reference: it must outlive this writer's use.
ReportWriter::ReportWriter(RunReport& report, std::uint8_t fill)
    : summer_(fill, [&report](const RangeSummary& range) { report.range(range); }) {}

void ReportWriter::data(std::uint64_t, std::uint32_t address, const std::uint8_t* bytes,
                        std::size_t size) {
    summer_.data(address, bytes, size);
}

void ReportWriter::finish() {
    summary_ = summer_.finish();
}

}  // namespace kovalde
