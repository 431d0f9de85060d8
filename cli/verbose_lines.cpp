/*
 * Words what a run read and wrote as single lines of text, and leaves printing to the caller. Both
 * lines grow from left to right, and a value that is absent is either left out or replaced by
 * words such as "a stream".
 */
#include "cli/verbose_lines.h"

#include <cstdio>

#include "core/formats/hex_number.h"
#include "core/run/format_recognition.h"
#include "core/run/format_table.h"

namespace kovalde::cli {
namespace {

std::string address_text(std::uint64_t address) {
    return "0x" + hex_number(address, 8);
}

std::string reason_text(FormatReason reason, bool by_at) {
    // Any reason other than Given keeps its own words, even when by_at is true.
    if (reason == FormatReason::Given && by_at)
        return "--at";
    return reason_words(reason);
}

}  // namespace

std::string input_line(const InputSeen& seen, bool by_at) {
    std::string line =
        std::string(format_row(seen.format).title) + " (" + reason_text(seen.reason, by_at) + "), ";
    line += seen.size ? std::to_string(*seen.size) + " bytes" : std::string("a stream");
    // end is one past the last byte, so an end of 0x08020000 prints as 0x0801FFFF. Without a
    // range, the count alone is told, if there is one.
    if (seen.end > seen.begin)
        line += ", data " + address_text(seen.begin) + " to " + address_text(seen.end - 1) + " (" +
                std::to_string(seen.given) + " bytes)";
    else if (seen.given > 0)
        line += ", " + std::to_string(seen.given) + " bytes of data";
    line += seen.start ? ", start " + address_text(*seen.start) : std::string(", no start address");
    return line;
}

std::string output_line(OutputFormat format, bool to_standard_output,
                        std::optional<std::uint64_t> bytes, double seconds) {
    std::string line = "wrote " + std::string(format_row(format).title);
    if (to_standard_output)
        line += " to standard output";
    if (bytes)
        line += ", " + std::to_string(*bytes) + " bytes";
    // snprintf cuts the text to fit, so a huge time cannot overrun the array.
    char time[32];
    std::snprintf(time, sizeof time, " in %.2f s", seconds);
    return line + time;
}

}  // namespace kovalde::cli
