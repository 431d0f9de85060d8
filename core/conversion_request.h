#pragma once

#include <cstdint>
#include <optional>

#include "core/binary_image.h"
#include "core/hex_encoder.h"

namespace kovalde {

enum class InputFormat { Binary, Elf, Ihex };
enum class OutputFormat { Ihex, Binary };

// What a conversion makes of its input.
struct ConversionRequest {
    InputFormat input_format = InputFormat::Binary;
    OutputFormat output_format = OutputFormat::Ihex;
    // HEX output: record size, and the address of a binary input's first byte.
    EncoderOptions encoder;
    // Binary output: the image's first address, the fill and the largest size allowed.
    BinaryImageOptions image;
    // HEX output: a start linear address record, in place of an ELF file's entry point.
    std::optional<std::uint32_t> start_address;
};

// The extension of an output of `format` named after its input: ".hex" or ".bin".
const char* output_extension(OutputFormat format);

}  // namespace kovalde
