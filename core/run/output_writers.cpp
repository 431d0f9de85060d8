// The writers of the output formats: each takes the data as ranges at addresses.

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "core/formats/hex_encoder.h"
#include "core/formats/srec_writer.h"
#include "core/run/conversion_failure.h"
#include "core/run/file_adapters.h"
#include "core/run/format_table.h"
#include "core/run/pipeline.h"
#include "core/run/string_text_output.h"

namespace kovalde {

namespace {

// Text written in order, gathered into blocks of the output's size: a writer asks for room, makes
// its text there and hands it back; each full block goes to the output whole.
class TextOutput {
  public:
    explicit TextOutput(BlockOutput& output) : output_(output) {}

    // Room for at least `size` characters.
    char* room(std::size_t size) {
        if (buffer_.size() - used_ < size) {
            flush();
            // A block's worth and the room beyond it: take() hands the block over once it holds
            // that much.
            if (buffer_.size() < output_.block_size() + size)
                buffer_.resize(output_.block_size() + size);
        }
        return buffer_.data() + used_;
    }
    // Takes the `size` characters written into the room.
    void take(std::size_t size) {
        used_ += size;
        if (used_ >= output_.block_size())
            flush();
    }
    void flush() {
        if (used_ > 0)
            output_.write(buffer_, used_);
        used_ = 0;
    }

  private:
    BlockOutput& output_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

// Intel HEX: each run of neighbouring bytes in records from its first address, the gaps left
// out, and a start linear address record when there is a start address.
class HexOutput : public OutputWriter {
  public:
    HexOutput(BlockOutput& output, unsigned record_size, std::optional<std::uint32_t> start)
        : text_(output), encoder_({record_size, 0}) {
        if (start)
            encoder_.set_start_address(*start);
    }

    void data(std::uint64_t, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        char* out = text_.room(encoder_.max_finish_size() + encoder_.max_text_size(size));
        std::size_t length = encoder_.move_to(address, out);
        length += encoder_.encode(bytes, size, out + length);
        text_.take(length);
    }

    void finish() override {
        text_.take(encoder_.finish(text_.room(encoder_.max_finish_size())));
        text_.flush();
    }

  private:
    TextOutput text_;
    HexEncoder encoder_;
};

class HexPlan : public OutputPlan {
  public:
    HexPlan(unsigned record_size, std::optional<std::uint32_t> start)
        : record_size_(record_size), start_(start) {}
    std::unique_ptr<OutputWriter> open(fs::File& output) override {
        return std::make_unique<DirectText<HexOutput>>(output, record_size_, start_);
    }
    std::unique_ptr<OutputWriter> open_text(BlockOutput& blocks) override {
        return std::make_unique<HexOutput>(blocks, record_size_, start_);
    }

  private:
    unsigned record_size_;
    std::optional<std::uint32_t> start_;
};

// Motorola S-record: the writer chooses the address size from the highest address.
using SrecOutput = StringTextOutput<SrecWriter>;

class SrecPlan : public OutputPlan {
  public:
    SrecPlan(const DataSurvey& survey, unsigned record_size, std::optional<std::uint32_t> start)
        : highest_(survey.extent.empty() ? 0 : static_cast<std::uint32_t>(survey.extent.end - 1)) {
        options_.record_size = record_size;
        options_.start_address = start;
    }
    std::unique_ptr<OutputWriter> open(fs::File& output) override {
        return std::make_unique<DirectText<SrecOutput>>(output, highest_, options_);
    }
    std::unique_ptr<OutputWriter> open_text(BlockOutput& blocks) override {
        return std::make_unique<SrecOutput>(blocks, highest_, options_);
    }

  private:
    std::uint32_t highest_;
    SrecWriterOptions options_;
};

// A binary image from its first address to the end of the highest data, the gaps filled.
class ImageOutput : public OutputWriter {
  public:
    ImageOutput(fs::File& file, const BinaryLayout& layout, std::uint64_t given)
        : output_(file), writer_(output_, layout, given) {}

    void data(std::uint64_t origin, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        writer_.data(origin, address, bytes, size);
    }
    void finish() override { writer_.finish(); }

  private:
    FileOutput output_;
    BinaryImageWriter writer_;
};

class ImagePlan : public OutputPlan {
  public:
    ImagePlan(const DataSurvey& survey, const BinaryImageOptions& options)
        : layout_(plan_binary_image(survey.extent, options)), given_(survey.given) {}
    std::unique_ptr<OutputWriter> open(fs::File& output) override {
        return std::make_unique<ImageOutput>(output, layout_, given_);
    }
    std::optional<BinaryLayout> image_layout() const override { return layout_; }

  private:
    BinaryLayout layout_;
    std::uint64_t given_;
};

}  // namespace

std::unique_ptr<OutputPlan> plan_hex(const RunOutput& output, const DataSurvey& survey) {
    return std::make_unique<HexPlan>(output.record_size,
                                     output.start ? output.start : survey.start);
}

std::unique_ptr<OutputPlan> plan_srec(const RunOutput& output, const DataSurvey& survey) {
    return std::make_unique<SrecPlan>(survey, output.record_size,
                                      output.start ? output.start : survey.start);
}

std::unique_ptr<OutputPlan> plan_binary(const RunOutput& output, const DataSurvey& survey) {
    return std::make_unique<ImagePlan>(survey, output.image);
}

std::unique_ptr<OutputPlan> plan_output(const RunOutput& output, const DataSurvey& survey) {
    return format_row(output.format).plan(output, survey);
}

}  // namespace kovalde
