#pragma once

#include <cstdint>
#include <string>

namespace kovalde {

// `value` in upper-case hexadecimal digits, at least `digits` of them, for messages: "3A",
// "08000000".
inline std::string hex_number(std::uint64_t value, unsigned digits = 1) {
    std::string text;
    while (value != 0 || text.size() < digits) {
        text.insert(text.begin(), "0123456789ABCDEF"[value % 16]);
        value /= 16;
    }
    return text;
}

}  // namespace kovalde
