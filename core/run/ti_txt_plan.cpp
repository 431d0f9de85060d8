// The TI-TXT output's maker.

#include <memory>

#include "core/formats/ti_txt_writer.h"
#include "core/run/format_table.h"
#include "core/run/string_text_output.h"

namespace kovalde {
namespace {

// The writer as StringTextPlan makes it: TI-TXT has no options.
struct NoOptions {};
class TiTxtText : public TiTxtWriter {
  public:
    explicit TiTxtText(NoOptions) {}
};

}  // namespace

std::unique_ptr<OutputPlan> plan_ti_txt(const RunOutput&, const DataSurvey&) {
    return std::make_unique<StringTextPlan<TiTxtText, NoOptions>>(NoOptions{});
}

}  // namespace kovalde
