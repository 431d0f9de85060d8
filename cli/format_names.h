#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/run/format_kind.h"

namespace kovalde::cli {

// A format as the command line names it: -I and -O take its name or an alias, in any letter
// case, and an -o whose name ends in one of its extensions chooses it as the output format.
struct FormatNames {
    std::string_view name;  // as --help and messages give it
    std::array<std::string_view, 3> aliases;
    InputFormat input;
    std::optional<OutputFormat> output;  // none: read only
    std::array<std::string_view, 9> output_extensions;
};

extern const std::array<FormatNames, 4> kFormatNames;

// The format that -I or -O names. Throws UsageError that lists the names, with the nearest
// ones for a slip.
InputFormat input_format_named(std::string_view name);
OutputFormat output_format_named(std::string_view name);

// The output format that the extension of the path of -o names, in any letter case: .hex,
// .ihex, .ihx; .srec and the other S-record ones; .bin. None for another extension or none.
std::optional<OutputFormat> output_format_of_path(std::string_view path);

// "binary", "ihex", "srec": how -O names the format.
std::string_view format_name(OutputFormat format);

}  // namespace kovalde::cli
