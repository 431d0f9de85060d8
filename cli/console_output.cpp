#include "cli/console_output.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "core/os/unicode_text.h"
#endif

namespace kovalde::cli {
namespace {

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// The length of the control character at `at`: 1 for ASCII's, 2 for a C1 control in UTF-8
// (U+0080 to U+009F, which terminals take as escapes too), 0 for anything else.
std::size_t control_length(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (is_control(c))
        return 1;
    if (c == 0xC2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9F)
            return 2;
    }
    return 0;
}

void append_hex_escape(std::string& out, unsigned char c) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
}

// The text with each byte of a control character written as \xHH.
std::string without_controls(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::size_t control = control_length(text, at);
        if (control == 0) {
            out += text[at];
            continue;
        }
        for (std::size_t i = 0; i < control; ++i)
            append_hex_escape(out, static_cast<unsigned char>(text[at + i]));
        at += control - 1;
    }
    return out;
}

}  // namespace

std::string printable_name(std::string_view name) {
    bool plain = true;
    for (std::size_t at = 0; at < name.size() && plain; ++at)
        plain = control_length(name, at) == 0;
    if (plain)
        return std::string(name);
    std::string out = "$'";
    for (std::size_t at = 0; at < name.size(); ++at) {
        const char c = name[at];
        const std::size_t control = control_length(name, at);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\' || c == '\'') {
            out += '\\';
            out += c;
        } else if (control > 0) {
            for (std::size_t i = 0; i < control; ++i)
                append_hex_escape(out, static_cast<unsigned char>(name[at + i]));
            at += control - 1;
        } else {
            out += c;
        }
    }
    return out + "'";
}

void print_error_line(std::string_view raw) {
    const std::string text = without_controls(raw);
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
