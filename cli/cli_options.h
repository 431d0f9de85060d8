#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "cli/option_values.h"
#include "cli/usage_error.h"
#include "core/image/binary_image.h"
#include "core/run/conversion_request.h"
#include "core/run/format_table.h"
#include "core/formats/hex_encoder.h"

namespace kovalde::cli {

using kovalde::InputFormat;
using kovalde::output_extension;
using kovalde::OutputFormat;

// Where the output format came from.
enum class OutputFormatFrom {
    Default,    // Intel HEX
    Option,     // -O
    Extension,  // the extension of -o's path
};

struct CliOptions {
    std::vector<std::string> files;     // UTF-8; "-" is standard input
    std::optional<std::string> output;  // "-" is standard output
    InputFormat input_format = InputFormat::Binary;
    bool input_format_given = false;  // -I was on the command line
    OutputFormat output_format = OutputFormat::Ihex;
    OutputFormatFrom output_format_from = OutputFormatFrom::Default;
    // HEX output: record size, and --base as the address of a binary input's first byte.
    EncoderOptions encoder;
    // HEX output: a start address record, in place of an ELF file's entry point.
    std::optional<std::uint32_t> start_address;
    // Binary output: --base as the image's first address, --fill and --max-size.
    BinaryImageOptions image;
    // The address that --at gave each of `files`, a binary input's first byte; one for each.
    std::vector<std::optional<std::uint32_t>> addresses;
    // Verilog output: the bytes of a word.
    unsigned verilog_width = 1;
    // C array output: --c-name, empty when not given.
    std::string c_name;
    // What is done to the image: --offset, --crop, --fill-range, the checksums, --lpc-checksum.
    ImageSteps steps;
    bool help = false;
    bool version = false;
    // --info: each file's ranges, start address and checksums on standard output, nothing
    // written; --json for scripts.
    bool info = false;
    bool json = false;
    // -v: a line on standard error for each input and for the output; -q: no notes, no progress.
    bool verbose = false;
    bool quiet = false;
    // Every option on the command line, in the order given.
    std::vector<OptionId> given;

    // Several FILEs into one -o: their data merged into one image.
    bool merge() const { return output && files.size() > 1; }
    // A run that reads its inputs whole into an image first: a merge, a step, or --at.
    bool image_run() const;
    RunMode mode() const;
    // What decides which options apply (see OptionRow).
    RunShape shape() const;
};

// Reads the arguments that follow the program's name. Throws UsageError.
CliOptions parse_arguments(const std::vector<std::string>& arguments);

}  // namespace kovalde::cli
