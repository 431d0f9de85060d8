#pragma once

#include <string_view>

namespace kovalde::cli {

// Writes one line of UTF-8 text and a line break to standard error. A Windows console gets the
// text as UTF-16, so that every name shows as it is whatever the console's code page; anywhere
// else, and wherever standard error is redirected, the UTF-8 bytes go out as they are.
void print_error_line(std::string_view text);

}  // namespace kovalde::cli
