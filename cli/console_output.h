#pragma once

#include <string>
#include <string_view>

namespace kovalde::cli {

// Writes one line of UTF-8 text and a line break to standard error. A Windows console gets the
// text as UTF-16, so that every name shows as it is whatever the console's code page; anywhere
// else, and wherever standard error is redirected, the UTF-8 bytes go out as they are. A control
// character, separator, bidirectional control or invalid byte still in the text goes out as \xHH,
// so that the line stays one line and cannot steer the terminal.
void print_error_line(std::string_view text);

// A file name as messages show it: as it is, unless it holds a control character (a line break,
// an escape, DEL, or one of Unicode's C1 controls), a line or paragraph separator, a bidirectional
// control or a byte that is not valid UTF-8; then quoted as the shell's $'...', in which each of
// them is written as \n, \t, \r or its bytes as \xHH, so that the message stays on one line and
// the name can be pasted back into a shell.
std::string printable_name(std::string_view name);

// A name as a JSON string, quotes included: the characters that printable_name quotes are
// escaped as \uXXXX (\n, \t and the like for the common controls), and each byte that is not
// valid UTF-8 becomes U+FFFD, so that the text is valid JSON and safe on a terminal.
std::string json_string(std::string_view name);

}  // namespace kovalde::cli
