#include "cli/console_output.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "core/unicode_text.h"
#endif

namespace kovalde::cli {

void print_error_line(std::string_view text) {
#ifdef _WIN32
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (console != nullptr && console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
        const std::wstring line = wide_from_utf8(text) + L"\r\n";
        const wchar_t* rest = line.data();
        auto left = static_cast<DWORD>(line.size());
        DWORD written = 0;
        while (left > 0 && WriteConsoleW(console, rest, left, &written, nullptr) && written > 0) {
            rest += written;
            left -= written;
        }
        return;
    }
#endif
    const std::string line = std::string(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace kovalde::cli
