#pragma once

#include <array>
#include <cstddef>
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

namespace detail {
constexpr std::array<signed char, 256> make_digit_values() {
    std::array<signed char, 256> values{};
    for (auto& value : values)
        value = -1;
    for (std::size_t i = 0; i < 10; ++i)
        values['0' + i] = static_cast<signed char>(i);
    for (std::size_t i = 0; i < 6; ++i) {
        values['A' + i] = static_cast<signed char>(10 + i);
        values['a' + i] = static_cast<signed char>(10 + i);
    }
    return values;
}
}  // namespace detail

// The value of each hex digit in either case, and -1 for every other character; the HEX and
// S-record readers share it.
inline constexpr std::array<signed char, 256> kDigitValue = detail::make_digit_values();

}  // namespace kovalde
