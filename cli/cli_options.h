#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/image/binary_image.h"
#include "core/run/conversion_request.h"
#include "core/run/format_table.h"
#include "core/formats/hex_encoder.h"

namespace kovalde::cli {

// A command line that cannot be carried out; what() says why, in one line.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using kovalde::InputFormat;
using kovalde::output_extension;
using kovalde::OutputFormat;

struct CliOptions {
    std::vector<std::string> files;     // UTF-8; "-" is standard input
    std::optional<std::string> output;  // "-" is standard output
    InputFormat input_format = InputFormat::Binary;
    bool input_format_given = false;  // -I was on the command line
    OutputFormat output_format = OutputFormat::Ihex;
    // HEX output: record size, and --base as the address of a binary input's first byte.
    EncoderOptions encoder;
    // HEX output: a start address record, in place of an ELF file's entry point.
    std::optional<std::uint32_t> start_address;
    // Binary output: --base as the image's first address, --fill and --max-size.
    BinaryImageOptions image;
    // The address that --at gave each of `files`, a binary input's first byte; one for each.
    std::vector<std::optional<std::uint32_t>> addresses;
    // What is done to the image: --offset, --crop, --fill-range, the checksums, --lpc-checksum.
    ImageSteps steps;
    bool help = false;
    bool version = false;
    // --info: each file's ranges, start address and checksums on standard output, nothing
    // written; --json for scripts.
    bool info = false;
    bool json = false;

    // Several FILEs into one -o: their data merged into one image.
    bool merge() const { return output && files.size() > 1; }
    // A run that reads its inputs whole into an image first: a merge, a step, or --at.
    bool image_run() const;
};

// Refuses, as a UsageError, a run whose input is already in the output's format.
void refuse_same_format(const CliOptions& options);

// Reads the arguments that follow the program's name. Throws UsageError.
CliOptions parse_arguments(const std::vector<std::string>& arguments);

// Reads a decimal or "0x"-prefixed hexadecimal number of at most `max`. Throws UsageError.
std::uint64_t parse_number(const std::string& text, std::uint64_t max, const char* what);

extern const char kUsage[];

}  // namespace kovalde::cli
