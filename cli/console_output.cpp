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

// One character of a name or message: its length in bytes, and whether it is shown quoted.
struct Piece {
    std::size_t length;
    bool quoted;
};

// The length of the UTF-8 sequence at `at`, or 0 where it is not valid UTF-8 (a lone byte, an
// overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t utf8_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return 1;
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[at + i]);
        if ((c & 0xC0) != 0x80)
            return 0;
    }
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

// The character at `at`. Quoted are the ASCII controls and DEL, the C1 controls (U+0080 to
// U+009F, which terminals take as escapes too), the line and paragraph separators (U+2028,
// U+2029) and the bidirectional controls (U+202A to U+202E, U+2066 to U+2069), which move or
// break a line, and each byte that is not valid UTF-8.
Piece piece_at(std::string_view text, std::size_t at) {
    const std::size_t length = utf8_length(text, at);
    if (length == 0)
        return {1, true};
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (length == 1)
        return {1, byte(0) < 0x20 || byte(0) == 0x7F};
    if (length == 2)
        return {2, byte(0) == 0xC2 && byte(1) <= 0x9F};
    if (length == 3 && byte(0) == 0xE2) {
        const bool separator_or_embedding = byte(1) == 0x80 && byte(2) >= 0xA8 && byte(2) <= 0xAE;
        const bool isolate = byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9;
        return {3, separator_or_embedding || isolate};
    }
    return {length, false};
}

void append_hex_escape(std::string& out, unsigned char c) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
}

// The text with each byte of a quoted character written as \xHH.
std::string without_controls(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const Piece piece = piece_at(text, at);
        for (std::size_t i = 0; i < piece.length; ++i) {
            if (piece.quoted)
                append_hex_escape(out, static_cast<unsigned char>(text[at + i]));
            else
                out += text[at + i];
        }
        at += piece.length;
    }
    return out;
}

}  // namespace

std::string printable_name(std::string_view name) {
    bool plain = true;
    for (std::size_t at = 0; at < name.size() && plain;) {
        const Piece piece = piece_at(name, at);
        plain = !piece.quoted;
        at += piece.length;
    }
    if (plain)
        return std::string(name);
    std::string out = "$'";
    for (std::size_t at = 0; at < name.size(); ++at) {
        const char c = name[at];
        const Piece piece = piece_at(name, at);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\' || c == '\'') {
            out += '\\';
            out += c;
        } else {
            for (std::size_t i = 0; i < piece.length; ++i) {
                if (piece.quoted)
                    append_hex_escape(out, static_cast<unsigned char>(name[at + i]));
                else
                    out += name[at + i];
            }
            at += piece.length - 1;
        }
    }
    return out + "'";
}

std::string json_string(std::string_view name) {
    constexpr char kDigits[] = "0123456789abcdef";
    const auto append_u = [&](std::string& out, unsigned code) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += kDigits[(code >> shift) & 0xF];
    };
    std::string out = "\"";
    for (std::size_t at = 0; at < name.size();) {
        const Piece piece = piece_at(name, at);
        const auto lead = static_cast<unsigned char>(name[at]);
        if (!piece.quoted) {
            if (lead == '"' || lead == '\\')
                out += '\\';
            out.append(name.substr(at, piece.length));
        } else if (lead == '\n') {
            out += "\\n";
        } else if (lead == '\t') {
            out += "\\t";
        } else if (lead == '\r') {
            out += "\\r";
        } else if (lead < 0x80) {
            append_u(out, lead);
        } else if (utf8_length(name, at) == 0) {
            append_u(out, 0xFFFD);
        } else {
            // A C1 control (two bytes) or a separator or bidirectional control (three).
            unsigned code = piece.length == 2 ? lead & 0x1Fu : lead & 0x0Fu;
            for (std::size_t i = 1; i < piece.length; ++i)
                code = code << 6 | (static_cast<unsigned char>(name[at + i]) & 0x3Fu);
            append_u(out, code);
        }
        at += piece.length;
    }
    return out + "\"";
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
