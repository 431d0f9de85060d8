#include <vector>

#include "core/conversion_failure.h"
#include "core/file_adapters.h"
#include "core/hex_to_binary.h"
#include "core/producer.h"

namespace kovalde {
namespace {

// Intel HEX text to a binary image, in two readings: the first, here, checks the text and plans
// the image; the second writes it. The whole file is hashed before either.
class HexToBinary : public Producer {
  public:
    HexToBinary(Input& input, const ConversionRequest& request, std::vector<OutcomeNote>& notes)
        : block_(kReadBlockSize),
          digest_(input_digest(input, block_)),
          source_(input.readable(), input.size.value_or(0)),
          plan_(plan_hex_image(source_, request.image)) {
        if (plan_.text_after_end)
            notes.push_back(OutcomeNote::TextAfterEnd);
    }

    bool writes_image() const override { return true; }

    std::optional<std::uint64_t> write(fs::File& output,
                                       const ProgressCallback& progress) override {
        FileOutput image(output);
        write_hex_image(source_, plan_, image);
        if (progress)
            progress(source_.size());
        return digest_;
    }

  private:
    std::vector<std::uint8_t> block_;
    std::optional<std::uint64_t> digest_;
    FileByteSource source_;
    HexImagePlan plan_;
};

}  // namespace

std::unique_ptr<Producer> make_hex_to_binary(Input& input, const ConversionRequest& request,
                                             std::vector<OutcomeNote>& notes) {
    return std::make_unique<HexToBinary>(input, request, notes);
}

}  // namespace kovalde
