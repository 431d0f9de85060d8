#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/image/binary_image.h"
#include "core/image/image_summary.h"
#include "core/run/format_kind.h"
#include "core/run/outcome.h"

namespace kovalde {

// A look inside one input, which converts nothing and writes nothing.
struct InspectionRequest {
    // The file to read, or the process's standard input.
    std::filesystem::path input;
    bool from_standard_input = false;
    // The format, or none to recognise it by the name's extension or the ELF magic number (see
    // recognise_format); anything else is raw binary.
    std::optional<InputFormat> input_format;
    std::uint32_t base = 0;            // the address of a binary input's first byte
    std::uint8_t fill = kDefaultFill;  // the gaps, for the CRC-32 of the whole image
};

struct Inspection {
    // Converted when the input was read whole; otherwise the failure, in a conversion's words.
    Outcome outcome;
    ImageSummary summary;
    std::optional<std::uint32_t> start;  // where execution starts, if the input says
};

// Reads the input whole, with the reader that a conversion uses, into an image in a file without
// a name in the system's folder for temporary files, then walks its ranges in address order,
// calling `range` with each. `format` is called first, with the format the input is read in.
// Memory does not grow with the image. A failure after some ranges were reported ends the walk;
// every failure is in the returned outcome.
Inspection inspect(const InspectionRequest& request, const std::function<void(InputFormat)>& format,
                   const ImageSummer::RangeCallback& range);

}  // namespace kovalde
