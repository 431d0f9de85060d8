#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/run/format_table.h"

namespace kovalde::cli {

// The formats as the command line names them come from the core's format table: -I and -O take
// a row's name or an alias, in any letter case, and an -o whose name ends in one of its
// extensions chooses it as the output format.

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
