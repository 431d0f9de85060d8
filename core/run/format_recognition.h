#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/run/conversion_input.h"
#include "core/run/conversion_request.h"
#include "core/run/format_kind.h"

namespace kovalde {

// The format that a file name's extension names, in any letter case, by the format table (.bin,
// the Intel HEX ones, the S-record ones); none for any other.
std::optional<InputFormat> format_by_name(const std::filesystem::path& path);

// The format of a text by its first bytes: Intel HEX when every whole line is blank or a ':' and
// hex digits, S-record when every one is an 'S', a digit and hex digits; ELF by the magic number;
// none for anything else.
std::optional<InputFormat> format_by_content(const std::uint8_t* bytes, std::size_t size,
                                             bool whole);

// How a run reads `input`, opened from `spec`: the format it names, else the one the name's
// extension names, else the one its content shows, else raw binary; and why. A pipe (standard
// input that is not a file) without a format is raw binary, read as it comes.
struct Recognised {
    InputFormat format;
    FormatReason reason;
};
Recognised recognise_format(const RunInput& spec, Input& input);

}  // namespace kovalde
