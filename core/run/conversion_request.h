#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/checksums.h"

#include "core/formats/hex_encoder.h"
#include "core/image/binary_image.h"
#include "core/os/file_system.h"
#include "core/run/format_kind.h"

namespace kovalde {

// Called with the number of input bytes read so far: after each block of a binary input, once
// its text is written; after each block that the converting reading of a text, or of an ELF file
// whose segments lie out of address order, takes; and once more when the whole output is written.
using ProgressCallback = std::function<void(std::uint64_t bytes_read)>;

// One input of an image run (see ImageSteps).
struct ImageInput {
    std::filesystem::path path;
    bool from_standard_input = false;
    // The format, or none to recognise it: by the name's extension (.hex, .ihex, .ihx; .srec,
    // .s19, .s28, .s37, .mot), else by the ELF magic number; anything else is raw binary.
    std::optional<InputFormat> format;
    // A raw binary input's first byte: such an input needs one. Other formats ignore it.
    std::optional<std::uint32_t> address;
    // How messages name it, in front of their reason; empty for the only input of a run, which
    // the caller names.
    std::string name;
};

// From `first` to `last`, both included. Given as they came: a range past 4 GiB or one that ends
// before it starts is the run's to refuse.
struct AddressRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// A checksum of a range, with its gaps as the fill byte, stored at `at`.
struct ChecksumStep {
    ChecksumKind kind = ChecksumKind::Crc32;
    AddressRange range;
    std::uint64_t at = 0;
};

// The LPC valid-user-code word, in the vector table at `at`, or at the image's lowest address.
struct LpcStep {
    LpcFamily family = LpcFamily::CortexM;
    std::optional<std::uint64_t> at;
};

// What an image run does to the image its inputs make, in this order, each on the image as the
// steps before left it: the data moved by `offset` (whose addresses the later steps use), cut
// to `crop`, the gaps of `fill_range` filled with the fill byte, the checksums written in the
// order given, and last the LPC word.
struct ImageSteps {
    std::int64_t offset = 0;
    std::optional<AddressRange> crop;
    std::optional<AddressRange> fill_range;
    std::vector<ChecksumStep> checksums;
    bool big_endian = false;  // how the checksums are stored; the LPC word is little-endian
    std::optional<LpcStep> lpc;

    bool any() const { return offset != 0 || crop || fill_range || !checksums.empty() || lpc; }
};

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

    // An image run: each of `inputs` read whole into one image (the fields of the single input
    // above are then unused), or the single input when there are none; then the steps. Taken
    // when there are inputs or steps; else the conversion streams its input as it always has.
    std::vector<ImageInput> inputs;
    ImageSteps steps;

    ProgressCallback progress;
};

// The extension of an output of `format` named after its input: ".hex", ".bin" or ".srec".
const char* output_extension(OutputFormat format);

}  // namespace kovalde
