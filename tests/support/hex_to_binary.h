#pragma once

// For the tests: Intel HEX to a binary image in memory, without the run.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/image/binary_image.h"
#include "core/formats/byte_source.h"
#include "core/formats/hex_reader.h"
#include "core/formats/positioned_output.h"

namespace kovalde {

// What the first reading of a HEX text found, and the image to build from it.
struct HexImagePlan {
    BinaryLayout layout;
    std::uint64_t given = 0;  // bytes the data records give, repeats included
    std::optional<StartAddress> start;
    bool text_after_end = false;  // the text goes on after its end record, unread
};

// Intel HEX to a binary image in two readings of the same text, in memory bounded by a constant
// and an eighth of the image's size.
//
// The first reading checks the whole text and plans the image: it throws HexReadError for a
// malformed line and ImageLayoutError for an image that does not fit the options, before the
// caller has created any output.
HexImagePlan plan_hex_image(ByteSource& text, const BinaryImageOptions& options);

// The second reading writes every byte of the image into `output`, at offsets from 0 to
// plan.layout.size: data where the text gives it, the fill byte between. Throws HexReadError where
// data given twice differs, naming both lines. The first reading checked every line, so any
// other fault this reading finds (a malformed line, data where there was none) means that the
// text is not the one planned from: an InputChangedError.
void write_hex_image(ByteSource& text, const HexImagePlan& plan, PositionedOutput& output);

// Both readings of a text in memory, for the tests.
std::vector<std::uint8_t> hex_to_binary(std::string_view text,
                                        const BinaryImageOptions& options = {});

}  // namespace kovalde
