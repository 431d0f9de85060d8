#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/run/conversion_input.h"
#include "core/run/conversion_request.h"
#include "core/run/format_kind.h"

namespace kovalde {

// The format that a file name's extension names, in any letter case, by the format table (.bin,
// the Intel HEX ones, the S-record ones); none for any other.
std::optional<InputFormat> format_by_name(const std::filesystem::path& path);

// The format that the first bytes of a file show, by the content tests of the format table: a
// magic number; or, where the bytes are text, the first record line. `reason` tells why: Content
// when a format is found, else NotText or NoRecord (the file is then raw binary).
std::optional<InputFormat> format_by_content(const std::uint8_t* bytes, std::size_t size,
                                             FormatReason& reason);

// How a run reads `input`, opened from `spec`: the format it names, else the one the name's
// extension names, else the one its content shows, else raw binary; and why. A pipe (standard
// input that is not a file) without a format is raw binary, read as it comes.
struct Recognised {
    InputFormat format;
    FormatReason reason;
};
Recognised recognise_format(const RunInput& spec, Input& input);

// The rule of recognition in words, from the format table, for the help, the manual page and the
// documents: "a FILE's extension names its format (...); else its content shows it (...); else it
// is raw binary; standard input from a pipe is raw binary."
std::string recognition_rule();

// Why an input was read in its format, in words: "its extension", "its content", "its content is
// not text", ... Given is named by the caller, who knows how it was given.
std::string reason_words(FormatReason reason);

}  // namespace kovalde
