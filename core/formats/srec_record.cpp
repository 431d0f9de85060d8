#include "core/formats/srec_record.h"

#include <cstring>

namespace kovalde {
namespace {

// Two upper-case hex digits for every byte value, so that a byte costs one look-up.
struct DigitPairs {
    char pair[256][2];
};

constexpr DigitPairs make_digit_pairs() {
    constexpr char digits[] = "0123456789ABCDEF";
    DigitPairs pairs{};
    for (std::size_t i = 0; i < 256; ++i) {
        pairs.pair[i][0] = digits[i >> 4];
        pairs.pair[i][1] = digits[i & 0x0F];
    }
    return pairs;
}
constexpr DigitPairs kDigitPairs = make_digit_pairs();

char* put_byte(char* out, std::uint8_t byte) {
    std::memcpy(out, kDigitPairs.pair[byte], 2);
    return out + 2;
}

}  // namespace

unsigned srec_address_size(char type) {
    switch (type) {
        case '0':
        case '1':
        case '5':
        case '9':
            return 2;
        case '2':
        case '6':
        case '8':
            return 3;
        case '3':
        case '7':
            return 4;
        default:
            return 0;
    }
}

std::size_t write_srec_record(char* out, char type, std::uint32_t address, const std::uint8_t* data,
                              std::size_t count) {
    const unsigned address_size = srec_address_size(type);
    char* at = out;
    *at++ = 'S';
    *at++ = type;
    const auto length = static_cast<std::uint8_t>(address_size + count + 1);
    at = put_byte(at, length);
    unsigned sum = length;
    for (unsigned i = address_size; i-- > 0;) {
        const auto byte = static_cast<std::uint8_t>(address >> (8 * i));
        at = put_byte(at, byte);
        sum += byte;
    }
    for (std::size_t i = 0; i < count; ++i) {
        at = put_byte(at, data[i]);
        sum += data[i];
    }
    at = put_byte(at, srec_checksum(sum));
    // CR LF, as objcopy ends its lines; srec_cat ends them in LF alone, and both read either.
    *at++ = '\r';
    *at++ = '\n';
    return static_cast<std::size_t>(at - out);
}

}  // namespace kovalde
