/*
 * Builds single record lines for test inputs and splits record text back into lines. Both builders
 * gather the bytes of a line, count first, add them up for the checksum and print them all as
 * upper-case pairs.
 */
#include "tests/support/hex_lines.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kovalde::testing {

std::string hex_line(std::uint8_t type, std::uint16_t address,
                     const std::vector<std::uint8_t>& data) {
    const unsigned at = address;
    // The count has to fit one byte, so `data` may hold at most 255 bytes.
    std::vector<unsigned> bytes = {static_cast<unsigned>(data.size()), at >> 8, at & 0xFF, type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (unsigned byte : bytes)
        sum += byte;
    // The whole line then sums to 0 modulo 256: 0x55 at address 0 sums to 0x56 and gets 0xAA. The
    // outer modulo turns 0x100 into 0 when the sum is already a multiple.
    bytes.push_back((0x100 - sum % 0x100) % 0x100);

    std::string line = ":";
    for (unsigned byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        line += digits;
    }
    return line + "\r\n";
}

std::string srec_line(char type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
    const unsigned address_size = type == '2' || type == '6' || type == '8' ? 3
                                  : type == '3' || type == '7'              ? 4
                                                                            : 2;
    // The count covers address, data and checksum but not itself: an S1 line with 3 data bytes has
    // 2 + 3 + 1 = 6.
    std::vector<unsigned> bytes = {static_cast<unsigned>(address_size + data.size() + 1)};
    for (unsigned i = address_size; i-- > 0;)
        bytes.push_back(address >> (8 * i) & 0xFF);
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (unsigned byte : bytes)
        sum += byte;
    bytes.push_back(0xFF - sum % 0x100);

    std::string line = std::string("S") + type;
    for (unsigned byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        line += digits;
    }
    return line + "\r\n";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF at " << start;
        // EXPECT_NE records the failure but does not stop, and going on would wrap `end + 2` round
        // to 1.
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace kovalde::testing
