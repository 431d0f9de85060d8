#pragma once

// For the tests: a text read by the product's own reader, as a conversion reads it. The reader is
// the one that the run makes for a request, on the text in a file without a name; a binary
// image is built from it by the product's BinaryImageWriter, as the binary output builds it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/formats/data_sink.h"
#include "core/formats/positioned_output.h"
#include "core/image/binary_image.h"
#include "core/run/conversion_input.h"
#include "core/run/conversion_request.h"
#include "core/run/outcome.h"
#include "core/run/pipeline.h"

namespace kovalde::testing {

// A conversion of `input` into `output`, with the binary image's options.
ConversionRequest reading_request(InputFormat input, OutputFormat output,
                                  const BinaryImageOptions& image = {});

// One text and its reader: the first reading when it is made, the second on read().
class TextReading {
  public:
    // Throws what the first reading throws (the formats' errors, ImageLayoutError).
    explicit TextReading(const std::string& text,
                         const ConversionRequest& request = reading_request(InputFormat::Ihex,
                                                                            OutputFormat::Binary));

    const DataSurvey& survey() const { return reader_->survey(); }
    const std::vector<OutcomeNote>& notes() const { return notes_; }
    // Writes `text` over the file's first bytes, between the two readings.
    void change(const std::string& text);
    // The second reading: the data into `sink`.
    void read(DataSink& sink);
    // What a run writing an output in address order does in place of the second reading when
    // the text's records go back: gathers the data into an image, which refuses a byte given
    // twice with two values (DataConflictError, naming both lines).
    void gather();

  private:
    Input input_;
    std::vector<OutcomeNote> notes_;
    std::unique_ptr<InputReader> reader_;
};

// Both readings of a text into a binary image in `output`, from plan_binary_image() of the
// survey; throws what they throw.
void text_to_binary(const std::string& text, const BinaryImageOptions& options,
                    PositionedOutput& output, InputFormat format = InputFormat::Ihex);
// The same, into memory.
std::vector<std::uint8_t> text_to_binary(const std::string& text,
                                         const BinaryImageOptions& options = {},
                                         InputFormat format = InputFormat::Ihex);

}  // namespace kovalde::testing
