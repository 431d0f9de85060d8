/*
 * Cuts the data into records in one loop and lets append_record write each one, summing the fields
 * for the checksum as it prints them. The loop moves done through the data and address through
 * memory by the same count. When the address enters another 64 KiB segment, its upper 16 bits go
 * out first.
 */
#include "tests/support/reference_hex.h"

#include <algorithm>
#include <cstdio>

namespace kovalde::testing {
namespace {

void append_hex(std::string& text, const char* format, unsigned value) {
    char field[16];
    std::snprintf(field, sizeof field, format, value);
    text += field;
}

void append_record(std::string& text, unsigned type, unsigned address, const std::uint8_t* data,
                   std::size_t count) {
    unsigned sum = static_cast<unsigned>(count) + address / 256 + address % 256 + type;
    append_hex(text, ":%02X", static_cast<unsigned>(count));
    append_hex(text, "%04X", address);
    append_hex(text, "%02X", type);
    for (std::size_t i = 0; i < count; ++i) {
        append_hex(text, "%02X", data[i]);
        sum += data[i];
    }
    // The checksum brings the sum of the record's bytes to a multiple of 256. For the one byte 55
    // at address 0 the sum is 0x56, which gives AA. The outer remainder turns 256 into 0.
    append_hex(text, "%02X", (256 - sum % 256) % 256);
    text += "\r\n";
}

}  // namespace

std::string reference_hex(const std::vector<std::uint8_t>& data, unsigned record_size,
                          std::uint32_t base_address) {
    const std::uint64_t segment_size = 65536;
    std::string text;
    std::uint64_t address = base_address;
    std::uint64_t segment = 0;  // the upper address bits that a reader applies so far
    std::size_t done = 0;
    while (done < data.size()) {
        if (address / segment_size != segment) {
            segment = address / segment_size;
            const std::uint8_t upper[2] = {static_cast<std::uint8_t>(segment / 256),
                                           static_cast<std::uint8_t>(segment % 256)};
            append_record(text, 4, 0, upper, 2);
        }
        // With 16-byte records at 0xFFF8 this is 8, so the record stops there and the rest follows
        // in segment 1. A record_size of 0 would never advance done.
        const std::uint64_t to_boundary = segment_size - address % segment_size;
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>({record_size, data.size() - done, to_boundary}));
        append_record(text, 0, static_cast<unsigned>(address % segment_size), &data[done], count);
        done += count;
        address += count;
    }
    append_record(text, 1, 0, nullptr, 0);
    return text;
}

}  // namespace kovalde::testing
