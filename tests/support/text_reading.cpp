/*
 * Sets up the product's reader on an anonymous file and splits its work into the steps a test
 * wants to act between. Making a TextReading surveys the text; change(), read() and gather() then
 * work on that same file and reader. text_to_binary joins the steps: the survey gives the layout,
 * and the second reading fills it.
 */
#include "tests/support/text_reading.h"

#include <utility>

#include "core/os/file_system.h"
#include "core/run/gathered_input.h"

namespace kovalde::testing {

ConversionRequest reading_request(InputFormat input, OutputFormat output,
                                  const BinaryImageOptions& image) {
    ConversionRequest request;
    request.inputs.push_back({{}, false, input, std::nullopt, {}});
    request.output.format = output;
    request.output.image = image;
    return request;
}

TextReading::TextReading(const std::string& text, const ConversionRequest& request) {
    input_.file = fs::File::create_anonymous();
    input_.file.write(text.data(), text.size());
    input_.size = text.size();
    // The first input alone is read, and its format must be set, as reading_request does.
    const RunInput& spec = request.inputs.front();
    reader_ =
        make_input_reader(input_, *spec.format, streaming_options(spec, request.output), notes_);
}

void TextReading::change(const std::string& text) {
    // Neither the stored size nor the bytes past the new text change, so a shorter text keeps the
    // old tail.
    input_.file.write_at(0, text.data(), text.size());
}

void TextReading::read(DataSink& sink) {
    reader_->read(sink, {});
}

void TextReading::gather() {
    // The image is dropped at once; what counts is whether building it throws.
    if (reader_->survey().goes_back)
        GatheredInput(*reader_, {}, input_.size.value_or(0), {});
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
