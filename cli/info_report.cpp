#include "cli/info_report.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "cli/console_output.h"
#include "core/run/format_table.h"

namespace kovalde::cli {
namespace {

// printf into a string of the length it takes.
std::string format(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, pattern, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, pattern, again);
    va_end(again);
    return text;
}

// How -I names the format, and the same for people, from the format table.
std::string format_name(InputFormat format) {
    return std::string(format_row(format).name);
}

std::string format_title(InputFormat format) {
    return std::string(format_row(format).title);
}

// Writes text as it comes; a failed write shows in the stream's error flag, which the program
// checks once at its end.
class Output {
  public:
    explicit Output(std::FILE* out) : out_(out) {}
    void operator()(const std::string& text) { std::fwrite(text.data(), 1, text.size(), out_); }

  private:
    std::FILE* out_;
};

// For people: a header line for each file, then a table of its ranges (START and END, the last
// byte, in hex; SIZE in decimal) closed by the whole image in the same columns, then the data's
// size, the start address and the LPC word. A blank line between files.
//
//   fw.hex: Intel HEX
//     START       END               SIZE  CRC-32
//     0x08000000  0x0800001F          32  0x9C7A3FD1
//     ...
class TextReport : public InfoReport {
  public:
    explicit TextReport(std::FILE* out) : out_(out) {}

    void begin_file(const std::string& name) override {
        name_ = name;
        format_.reset();
        header_written_ = false;
        table_written_ = false;
    }

    void read_as(InputFormat format) override { format_ = format; }

    void range(const RangeSummary& range) override {
        write_header();
        if (!table_written_) {
            out_("  START       END               SIZE  CRC-32\n");
            table_written_ = true;
        }
        out_(row(range.first, range.last(), range.size, range.crc32) + "\n");
    }

    void end_file(const ImageSummary& summary, std::optional<std::uint32_t> start) override {
        write_header();
        if (summary.ranges == 0) {
            out_("  no data\n");
        } else {
            const auto last = static_cast<std::uint32_t>(summary.extent.end - 1);
            const std::uint64_t size = summary.extent.end - summary.extent.begin;
            out_(row(static_cast<std::uint32_t>(summary.extent.begin), last, size, summary.crc32) +
                 format("  the whole image, gaps 0x%02X\n", summary.fill));
            out_(format("  data           %" PRIu64 " %s in %" PRIu64 " %s\n", summary.given,
                        summary.given == 1 ? "byte" : "bytes", summary.ranges,
                        summary.ranges == 1 ? "range" : "ranges"));
        }
        out_(start ? format("  start address  0x%08" PRIX32 "\n", *start)
                   : std::string("  start address  none\n"));
        out_("  LPC checksum   " + lpc_text(summary) + "\n");
    }

    void failed_file(const std::string&) override {}  // the message is on standard error
    void finish() override {}

  private:
    static std::string row(std::uint32_t first, std::uint32_t last, std::uint64_t size,
                           std::uint32_t crc) {
        return format("  0x%08" PRIX32 "  0x%08" PRIX32 "  %10" PRIu64 "  0x%08" PRIX32, first,
                      last, size, crc);
    }

    static std::string lpc_text(const ImageSummary& summary) {
        const LpcCheck& lpc = summary.lpc;
        switch (lpc.state) {
            case LpcCheck::State::Valid:
                return format("valid: the eight words at 0x%08" PRIX32
                              " sum to zero (cortex-m and arm7 alike)",
                              lpc.address);
            case LpcCheck::State::Invalid:
                return format("not valid: the eight words at 0x%08" PRIX32 " sum to 0x%08" PRIX32
                              "\n                 (cortex-m word 7 would be 0x%08" PRIX32
                              ", arm7 word 5 0x%08" PRIX32 ")",
                              lpc.address, lpc.sum, lpc.word_for_zero_sum(LpcFamily::CortexM),
                              lpc.word_for_zero_sum(LpcFamily::Arm7));
            case LpcCheck::State::NotPresent:
                break;
        }
        if (summary.ranges == 0)
            return "not present: no data";
        return format("not present: the 32 bytes at 0x%08" PRIX32 " are not all given",
                      lpc.address);
    }

    void write_header() {
        if (header_written_)
            return;
        if (files_shown_ > 0)
            out_("\n");
        out_(printable_name(name_) + ": " + format_title(format_.value_or(InputFormat::Binary)) +
             "\n");
        header_written_ = true;
        ++files_shown_;
    }

    Output out_;
    std::string name_;
    std::optional<InputFormat> format_;
    bool header_written_ = false;
    bool table_written_ = false;
    unsigned long files_shown_ = 0;
};

// For scripts: one JSON array with an object for each file, each on a line of its own. Numbers
// are integers; END is the last byte, as in the text.
//
//   {"file": "fw.hex", "format": "ihex",
//    "ranges": [{"start": 134217728, "end": 134217759, "size": 32, "crc32": 2625257425}, ...],
//    "data_size": 48, "image": {"start": ..., "end": ..., "size": ..., "fill": 255, "crc32": ...},
//    "start_address": 134217985, "lpc": {"state": "invalid", "address": ..., "sum": ...,
//    "cortex_m_word7": ..., "arm7_word5": ...}}
//
// A file that fails has "error", the message of standard error, in place of what it lacks.
class JsonReport : public InfoReport {
  public:
    explicit JsonReport(std::FILE* out) : out_(out) { out_("["); }

    void begin_file(const std::string& name) override {
        name_ = name;
        format_.reset();
        opened_ = false;
        ranges_ = 0;
    }

    void read_as(InputFormat format) override { format_ = format; }

    void range(const RangeSummary& range) override {
        open();
        out_(format("%s{\"start\": %" PRIu32 ", \"end\": %" PRIu32 ", \"size\": %" PRIu64
                    ", \"crc32\": %" PRIu32 "}",
                    ranges_ == 0 ? "" : ", ", range.first, range.last(), range.size, range.crc32));
        ++ranges_;
    }

    void end_file(const ImageSummary& summary, std::optional<std::uint32_t> start) override {
        open();
        out_(format("], \"data_size\": %" PRIu64 ", \"image\": ", summary.given));
        if (summary.ranges == 0) {
            out_("null");
        } else {
            out_(format("{\"start\": %" PRIu64 ", \"end\": %" PRIu64 ", \"size\": %" PRIu64
                        ", \"fill\": %u, \"crc32\": %" PRIu32 "}",
                        summary.extent.begin, summary.extent.end - 1,
                        summary.extent.end - summary.extent.begin, unsigned{summary.fill},
                        summary.crc32));
        }
        out_(start ? format(", \"start_address\": %" PRIu32, *start)
                   : std::string(", \"start_address\": null"));
        out_(", \"lpc\": " + lpc_json(summary.lpc) + "}");
    }

    void failed_file(const std::string& message) override {
        if (opened_)
            out_("]");
        else
            begin_object();
        out_(", \"error\": " + json_string(message) + "}");
    }

    void finish() override { out_(objects_ == 0 ? "]\n" : "\n]\n"); }

  private:
    static std::string lpc_json(const LpcCheck& lpc) {
        switch (lpc.state) {
            case LpcCheck::State::Valid:
            case LpcCheck::State::Invalid:
                return format("{\"state\": \"%s\", \"address\": %" PRIu32 ", \"sum\": %" PRIu32
                              ", \"cortex_m_word7\": %" PRIu32 ", \"arm7_word5\": %" PRIu32 "}",
                              lpc.state == LpcCheck::State::Valid ? "valid" : "invalid",
                              lpc.address, lpc.sum, lpc.word_for_zero_sum(LpcFamily::CortexM),
                              lpc.word_for_zero_sum(LpcFamily::Arm7));
            case LpcCheck::State::NotPresent:
                break;
        }
        return "{\"state\": \"not present\"}";
    }

    void begin_object() {
        out_(objects_ == 0 ? "\n" : ",\n");
        out_("{\"file\": " + json_string(name_) + ", \"format\": " +
             (format_ ? "\"" + format_name(*format_) + "\"" : std::string("null")));
        ++objects_;
    }

    // The object and its list of ranges, before the first range or the end.
    void open() {
        if (opened_)
            return;
        begin_object();
        out_(", \"ranges\": [");
        opened_ = true;
    }

    Output out_;
    std::string name_;
    std::optional<InputFormat> format_;
    bool opened_ = false;
    std::uint64_t ranges_ = 0;
    unsigned long objects_ = 0;
};

}  // namespace

std::unique_ptr<InfoReport> make_info_report(bool json, std::FILE* out) {
    if (json)
        return std::make_unique<JsonReport>(out);
    return std::make_unique<TextReport>(out);
}

}  // namespace kovalde::cli
