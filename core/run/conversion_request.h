#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/formats/hex_encoder.h"
#include "core/image/binary_image.h"
#include "core/os/file_system.h"
#include "core/run/format_kind.h"

namespace kovalde {

// Called with the number of input bytes read so far: after each block of a binary input, once
// its text is written or handed to the thread that writes it; after each block that the
// converting reading of a text, or of an ELF file whose segments lie out of address order, takes;
// once more when the whole output is written; and, while a run waits for that thread, again with
// the same number every 50 ms, so that a caller can leave the run by throwing from it.
using ProgressCallback = std::function<void(std::uint64_t bytes_read)>;

// One conversion: what it reads, where it writes, and what it makes of the data.
struct ConversionRequest {
    // The file to read, or the process's standard input.
    std::filesystem::path input;
    bool from_standard_input = false;
    // Where the output goes: straight into `output_file` (such as standard output) when it is
    // set; else into the file at `output`; else into the file beside the input that takes the
    // output format's extension.
    fs::File* output_file = nullptr;
    std::optional<std::filesystem::path> output;

    InputFormat input_format = InputFormat::Binary;
    OutputFormat output_format = OutputFormat::Ihex;
    // Text output: record size; and the address of a binary input's first byte.
    EncoderOptions encoder;
    // Binary output: the image's first address, the fill and the largest size allowed.
    BinaryImageOptions image;
    // Text output: the start address, in place of the one that the input holds.
    std::optional<std::uint32_t> start_address;

    // Text into a file: whether it is written on a second thread. Unset, the run chooses, where
    // that pays (see second_thread_pays).
    std::optional<bool> second_thread;

    ProgressCallback progress;
};

// The extension of an output of `format` named after its input: ".hex", ".bin" or ".srec".
const char* output_extension(OutputFormat format);

}  // namespace kovalde
