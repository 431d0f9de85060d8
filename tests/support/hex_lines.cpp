#include "tests/support/hex_lines.h"

#include <cstdio>

namespace kovalde::testing {

std::string hex_line(std::uint8_t type, std::uint16_t address,
                     const std::vector<std::uint8_t>& data) {
    const unsigned at = address;
    std::vector<unsigned> bytes = {static_cast<unsigned>(data.size()), at >> 8, at & 0xFF, type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (unsigned byte : bytes)
        sum += byte;
    bytes.push_back((0x100 - sum % 0x100) % 0x100);

    std::string line = ":";
    for (unsigned byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        line += digits;
    }
    return line + "\r\n";
}

}  // namespace kovalde::testing
