// The Verilog output's maker: the writer's text, its refusal in the run's words.

#include <memory>
#include <string>

#include "core/formats/hex_number.h"
#include "core/formats/verilog_writer.h"
#include "core/run/conversion_failure.h"
#include "core/run/format_table.h"
#include "core/run/string_text_output.h"

namespace kovalde {
namespace {

struct VerilogOptions {
    unsigned width = 1;
    bool little_endian = false;
};

class VerilogText {
  public:
    explicit VerilogText(const VerilogOptions& options)
        : width_(options.width), writer_(options.width, options.little_endian) {}

    void write(std::uint32_t address, const std::uint8_t* bytes, std::size_t size,
               std::string& out) {
        try {
            writer_.write(address, bytes, size, out);
        } catch (const MisalignedRun& error) {
            throw Failure{OutcomeKind::ImageRefused,
                          "the data at 0x" + hex_number(error.address, 8) +
                              " does not start a whole word of " + std::to_string(width_) +
                              " bytes (--verilog-width)"};
        }
    }
    void finish(std::string& out) { writer_.finish(out); }

  private:
    unsigned width_;
    VerilogWriter writer_;
};

}  // namespace

// Words for a little-endian machine, which an ELF file's header names, are written as their
// values, as objcopy writes them; data that names no machine is written in address order. A merge
// is one machine's image: its ELF inputs name the order of all of its words, and inputs that name
// both orders cannot give words of more than one byte.
std::unique_ptr<OutputPlan> plan_verilog(const RunOutput& output, const DataSurvey& survey) {
    if (output.verilog_width > 1 && survey.byte_orders_differ)
        throw Failure{OutcomeKind::ImageRefused,
                      "the ELF inputs are for machines of both byte orders, and a word of " +
                          std::to_string(output.verilog_width) +
                          " bytes (--verilog-width) can follow only one"};
    const VerilogOptions options{output.verilog_width, survey.byte_order == ByteOrder::Little};
    return std::make_unique<StringTextPlan<VerilogText, VerilogOptions>>(options);
}

}  // namespace kovalde
