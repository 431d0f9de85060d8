/*
 * Decodes Intel HEX text in one pass and checks it on the way. read_hex() cuts off one line at a
 * time, decode_line() turns it into bytes and checks it by itself, and read_hex() then holds it
 * against the state left by the lines before. A broken rule ends in fail(), which throws, so an
 * image is returned only when the whole text passed.
 */
#include "tests/support/hex_reader.h"

#include <optional>

namespace kovalde::testing {
namespace {

constexpr std::uint8_t kData = 0x00;
constexpr std::uint8_t kEnd = 0x01;
constexpr std::uint8_t kLinearAddress = 0x04;

[[noreturn]] void fail(std::size_t line, const std::string& what) {
    throw HexFormatError("line " + std::to_string(line) + ": " + what);
}

int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;  // lower case included: the output has upper-case digits only
}

// One line without its CR LF, decoded into its bytes: count, address (2), type, data, checksum.
std::vector<std::uint8_t> decode_line(std::string_view line, std::size_t number) {
    if (line.empty() || line[0] != ':')
        fail(number, "does not start with ':'");
    const std::string_view digits = line.substr(1);
    // Ten digits are the five bytes that even a record without data has, so the caller may read
    // bytes[0] to bytes[3] unchecked. An even number keeps digits[i + 1] in range.
    if (digits.size() < 10 || digits.size() % 2 != 0)
        fail(number, "has " + std::to_string(digits.size()) + " digits");
    std::vector<std::uint8_t> bytes;
    unsigned sum = 0;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = digit_value(digits[i]);
        const int low = digit_value(digits[i + 1]);
        if (high < 0 || low < 0)
            fail(number,
                 "holds '" + std::string(digits.substr(i, 2)) + "', not two upper-case digits");
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        sum += bytes.back();
    }
    if (bytes.size() != 5u + bytes[0])
        fail(number, "its byte count does not match its length");
    // The checksum byte is part of the sum: 03 + 00 + 00 + 00 + 01 + 02 + 03 + F7 is 0x100, which
    // passes.
    if (sum % 256 != 0)
        fail(number, "wrong checksum");
    return bytes;
}

}  // namespace

HexImage read_hex(std::string_view text) {
    HexImage image;
    std::uint32_t segment = 0;            // upper 16 bits in force
    // Unset until the first data record, which may therefore start anywhere. 64 bits wide, so that
    // data ending at the top of the 32-bit space gives 0x100000000 and not 0.
    std::optional<std::uint64_t> next;    // where the next data record must start
    bool address_record_pending = false;  // an address record waits for its data record
    bool ended = false;
    std::size_t number = 0;

    while (!text.empty()) {
        ++number;
        if (ended)
            fail(number, "follows the end record");
        const auto end = text.find('\n');
        // The test for `end == 0` must come before text[end - 1], which would otherwise read ahead
        // of the text.
        if (end == text.npos || end == 0 || text[end - 1] != '\r')
            fail(number, "does not end in CR LF");
        const std::string_view line = text.substr(0, end - 1);
        text.remove_prefix(end + 1);
        if (line.find('\r') != line.npos)
            fail(number, "holds a stray CR");

        const std::vector<std::uint8_t> bytes = decode_line(line, number);
        const std::size_t count = bytes[0];
        const unsigned offset = bytes[1] * 256u + bytes[2];
        const std::uint8_t type = bytes[3];

        if (type == kData) {
            if (count == 0)
                fail(number, "an empty data record");
            // One byte at offset 0xFFFF still fits; two bytes there reach 0x10001 and are refused.
            if (offset + count > 0x10000)
                fail(number, "a data record crosses a 64 KiB boundary");
            const std::uint64_t address = (std::uint64_t{segment} << 16) + offset;
            // Catches gaps and overlaps, and a missing address record too: after a byte at 0xFFFF
            // the next must be at 0x10000, but without the record offset 0 still means address 0.
            if (next && address != *next) {
                fail(number,
                     "address " + std::to_string(address) + ", expected " + std::to_string(*next));
            }
            if (!next)
                image.start_address = static_cast<std::uint32_t>(address);
            image.records.push_back({static_cast<std::uint32_t>(address), count});
            // Leaves out the four bytes before the data and the checksum after it.
            image.bytes.insert(image.bytes.end(), bytes.begin() + 4, bytes.end() - 1);
            next = address + count;
            address_record_pending = false;
        } else if (type == kLinearAddress) {
            if (count != 2 || offset != 0)
                fail(number, "a malformed address record");
            if (address_record_pending)
                fail(number, "two address records in a row");
            const std::uint32_t value = bytes[4] * 256u + bytes[5];
            // The segment is 0 at the start, so an opening address record for segment 0 is refused
            // here as well.
            if (value == segment)
                fail(number, "an address record that changes nothing");
            // Between records the address may only step into the segment that starts next.
            if (next && *next != (std::uint64_t{value} << 16))
                fail(number, "an address record where no segment begins");
            segment = value;
            address_record_pending = true;
        } else if (type == kEnd) {
            if (count != 0 || offset != 0)
                fail(number, "a malformed end record");
            if (address_record_pending)
                fail(number, "an address record without data");
            ended = true;
        } else {
            fail(number, "record type " + std::to_string(type));
        }
    }
    if (!ended)
        fail(number + 1, "the end record is missing");
    return image;
}

}  // namespace kovalde::testing
