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

class VerilogText {
  public:
    explicit VerilogText(unsigned width) : width_(width), writer_(width) {}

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

std::unique_ptr<OutputPlan> plan_verilog(const RunOutput& output, const DataSurvey&) {
    return std::make_unique<StringTextPlan<VerilogText, unsigned>>(output.verilog_width);
}

}  // namespace kovalde
