#pragma once

#include <filesystem>
#include <optional>

#include "core/run/conversion_input.h"
#include "core/run/format_kind.h"

namespace kovalde {

// The text format that a file name's extension names, in any letter case: .hex, .ihex and .ihx
// for Intel HEX; .srec, .s19, .s28, .s37 and .mot for S-record.
std::optional<InputFormat> format_by_name(const std::filesystem::path& path);

// The format of an open input that names none: by its name's extension (not for standard input),
// else ELF by the magic number at its start, else raw binary. A pipe is copied first to look at
// its start, and raw bytes are then read from the start of the copy.
InputFormat recognise_format(const std::filesystem::path& path, bool from_standard_input,
                             Input& input);

}  // namespace kovalde
