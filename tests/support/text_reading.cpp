#include "tests/support/text_reading.h"

#include <utility>

#include "core/os/file_system.h"

namespace kovalde::testing {

ConversionRequest reading_request(InputFormat input, OutputFormat output,
                                  const BinaryImageOptions& image) {
    ConversionRequest request;
    request.input_format = input;
    request.output_format = output;
    request.image = image;
    return request;
}

TextReading::TextReading(const std::string& text, const ConversionRequest& request) {
    input_.file = fs::File::create_anonymous();
    input_.file.write(text.data(), text.size());
    input_.size = text.size();
    reader_ = make_reader(input_, request, notes_);
}

void TextReading::change(const std::string& text) {
    input_.file.write_at(0, text.data(), text.size());
}

void TextReading::read(DataSink& sink) {
    reader_->read(sink, {});
}

void text_to_binary(const std::string& text, const BinaryImageOptions& options,
                    PositionedOutput& output, InputFormat format) {
    TextReading reading(text, reading_request(format, OutputFormat::Binary, options));
    BinaryImageWriter writer(output, plan_binary_image(reading.survey().extent, options),
                             reading.survey().given);
    reading.read(writer);
    writer.finish();
}

std::vector<std::uint8_t> text_to_binary(const std::string& text, const BinaryImageOptions& options,
                                         InputFormat format) {
    MemoryOutput output;
    text_to_binary(text, options, output, format);
    return std::move(output.bytes);
}

}  // namespace kovalde::testing
