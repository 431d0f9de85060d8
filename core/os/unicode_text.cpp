/*
 * Converts between wide strings and UTF-8, one code point at a time and without shared state.
 * Malformed input is no error in either direction: it becomes U+FFFD and the conversion goes on,
 * so such text does not survive a round trip. Towards UTF-8, surrogate pairs are joined before
 * encoding; the other way, a strict decoder checks each sequence, and large code points are split
 * into pairs where wchar_t has 16 bits.
 */
#include "core/os/unicode_text.h"

#include <cstdint>

namespace kovalde {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t code) {
    return code >= 0xD800 && code <= 0xDBFF;
}

bool is_low_surrogate(char32_t code) {
    return code >= 0xDC00 && code <= 0xDFFF;
}

void append_utf8(std::string& out, char32_t code) {
    const auto byte = [&out](char32_t value) { out += static_cast<char>(value); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | (code >> 6));
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // U+20AC becomes E2 82 AC: four bits in the lead byte, then twice six.
        byte(0xE0 | (code >> 12));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | (code >> 18));
        byte(0x80 | ((code >> 12) & 0x3F));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

void append_wide(std::wstring& out, char32_t code) {
    if (sizeof(wchar_t) == 2 && code >= 0x10000) {
        // For U+1F600 the remainder is 0xF600; its upper bits 0x3D give D83D and its lower ten
        // bits 0x200 give DE00.
        out += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
        out += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
        out += static_cast<wchar_t>(code);
    }
}

// The code point of the well-formed sequence at the start of `text` and its length; length 0
// when there is none.
struct Decoded {
    char32_t code;
    std::size_t length;
};

Decoded decode_utf8(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The text must not be empty, as its first byte is read unchecked.
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;  // the smallest code point that needs this length
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        least = 0x10000;
    } else {
        return {0, 0};
    }
    if (text.size() < length)
        return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return {0, 0};
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    // The lead byte does not rule out everything: E0 80 80 decodes to 0, below the least value
    // 0x800, and ED A0 80 decodes to the surrogate D800.
    if (code < least || code > 0x10FFFF || is_high_surrogate(code) || is_low_surrogate(code))
        return {0, 0};
    return {code, length};
}

}  // namespace

std::string utf8_from_wide(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto code = static_cast<char32_t>(text[i]);
        if (is_high_surrogate(code) && i + 1 < text.size() &&
            is_low_surrogate(static_cast<char32_t>(text[i + 1]))) {
            // The ++i steps over the low half, which would otherwise be replaced as a lone
            // surrogate in the next round.
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(text[++i]) - 0xDC00);
        } else if (is_high_surrogate(code) || is_low_surrogate(code) || code > 0x10FFFF) {
            code = kReplacement;
        }
        append_utf8(out, code);
    }
    return out;
}

std::wstring wide_from_utf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Decoded decoded = decode_utf8(text);
        append_wide(out, decoded.length > 0 ? decoded.code : kReplacement);
        // Only one byte is skipped after a failure, so what follows is kept: C3 41 gives U+FFFD
        // and then "A".
        text.remove_prefix(decoded.length > 0 ? decoded.length : 1);
    }
    return out;
}

}  // namespace kovalde
