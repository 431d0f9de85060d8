/*
 * Formats one record as a line of hex text, from ':' to CR LF, taking each byte's two digits from
 * a table built at compile time.
 */
#include "core/hex_record.h"

namespace kovalde {
namespace {

constexpr HexDigitPairs make_digit_pairs() {
    constexpr char kDigits[] = "0123456789ABCDEF";
    HexDigitPairs pairs{};
    for (int value = 0; value < 256; ++value) {
        pairs.digits[value][0] = kDigits[value >> 4];
        pairs.digits[value][1] = kDigits[value & 0x0F];
    }
    return pairs;
}

// Only the low eight bits count, so write_record() can pass the whole address for its low byte.
char* put_byte(char* out, unsigned value) {
    const char* pair = kHexDigitPairs.digits[value & 0xFF];
    out[0] = pair[0];
    out[1] = pair[1];
    return out + 2;
}

}  // namespace

constexpr HexDigitPairs kHexDigitPairs = make_digit_pairs();

// Writes 13 + 2 * count characters and no terminating null; `count` must fit the one count byte,
// so at most 255.
std::size_t write_record(char* out, RecordType type, std::uint16_t address,
                         const std::uint8_t* data, std::size_t count) {
    const auto type_value = static_cast<unsigned>(type);
    // The checksum makes the sum of every byte after ':' zero modulo 256.
    unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFF) + type_value;

    char* p = out;
    *p++ = ':';
    p = put_byte(p, static_cast<unsigned>(count));
    p = put_byte(p, address >> 8);
    p = put_byte(p, address);
    p = put_byte(p, type_value);
    for (std::size_t i = 0; i < count; ++i) {
        sum += data[i];
        p = put_byte(p, data[i]);
    }
    // For count 0, address 0 and type value 1 the sum is 1, so this writes FF.
    p = put_byte(p, (0u - sum) & 0xFF);
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

}  // namespace kovalde
