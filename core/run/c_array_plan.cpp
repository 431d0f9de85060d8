// The C array output's maker: the array's name and fill, and the refusals in the run's words.

#include <memory>
#include <string>

#include "core/formats/c_array_writer.h"
#include "core/formats/hex_number.h"
#include "core/run/conversion_failure.h"
#include "core/run/format_table.h"
#include "core/run/string_text_output.h"

namespace kovalde {
namespace {

// Lets the array writer append its text to a string, and turns its order error into a refusal that
// names the address where the data went back.
class CArrayText {
  public:
    explicit CArrayText(const CArrayOptions& options) : writer_(options) {}

    void write(std::uint32_t address, const std::uint8_t* bytes, std::size_t size,
               std::string& out) {
        try {
            writer_.write(address, bytes, size, out);
        } catch (const CArrayOrderError& error) {
            throw Failure{OutcomeKind::ImageRefused,
                          "the data at 0x" + hex_number(error.address, 8) +
                              " comes after data above it: one filled array (--fill) takes the "
                              "data of one input in address order, or of a merge"};
        }
    }
    void finish(std::string& out) { writer_.finish(out); }

  private:
    CArrayWriter writer_;
};

}  // namespace

std::unique_ptr<OutputPlan> plan_c_array(const RunOutput& output, const DataSurvey& survey) {
    CArrayOptions options;
    // An array needs a name in the C text, so an empty one falls back to this default.
    options.name = output.c_name.empty() ? "image" : output.c_name;
    options.fill = output.c_fill;
    // Filling covers the gaps too, so the whole span counts, not the bytes given: 16 bytes at 0
    // and 16 at 0x10000 make an array of 65552 bytes. Checking it from the survey refuses the run
    // before any text is made. Without a fill this limit is not applied.
    if (options.fill && survey.extent.end - survey.extent.begin > output.image.max_size)
        throw Failure{OutcomeKind::ImageTooLarge,
                      "one filled array from 0x" + hex_number(survey.extent.begin, 8) +
                          " to the end of the data would hold " +
                          std::to_string(survey.extent.end - survey.extent.begin) +
                          " bytes, more than --max-size allows"};
    return std::make_unique<StringTextPlan<CArrayText, CArrayOptions>>(options);
}

}  // namespace kovalde
