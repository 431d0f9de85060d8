#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/image/image_summary.h"
#include "core/run/format_kind.h"

namespace kovalde::cli {

// What --info prints on standard output, a file at a time: plain text for people, or JSON for
// scripts. Each file's ranges go out as they are found, so that memory does not grow with them.
class InfoReport {
  public:
    virtual ~InfoReport() = default;

    // The next file, by the name it was given as (UTF-8). Nothing goes out until its first range,
    // its end or its failure.
    virtual void begin_file(const std::string& name) = 0;
    // The format the file is read in, once it is known: before its first range and its end.
    virtual void read_as(InputFormat format) = 0;
    virtual void range(const RangeSummary& range) = 0;
    virtual void end_file(const ImageSummary& summary, std::optional<std::uint32_t> start) = 0;
    // The file could not be read whole; `message` says why, as standard error says it after the
    // file's name.
    virtual void failed_file(const std::string& message) = 0;
    // After the last file.
    virtual void finish() = 0;
};

std::unique_ptr<InfoReport> make_info_report(bool json, std::FILE* out);

}  // namespace kovalde::cli
