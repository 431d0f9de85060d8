#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kovalde::testing {

// Text that is not Intel HEX exactly as Kovalde must write it; what() names the line.
class HexFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct HexDataRecord {
    std::uint32_t address;  // full 32-bit address of its first byte
    std::size_t size;
};

// What a HEX text holds: one run of bytes from `start_address` on, and how it was cut into records.
struct HexImage {
    std::uint32_t start_address = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<HexDataRecord> records;
};

// Reads Intel HEX text and refuses anything but the strict form: every line ":" plus upper-case
// digits plus CR LF; a correct checksum on every line; only data, extended linear address and end
// records; data records of 1 byte or more, each starting where the last one ended and none crossing
// a 64 KiB boundary; an address record exactly before the first data record of each segment other
// than the current one (segment 0 at the start) and nowhere else; the end record ":00000001FF"
// once, as the last line. Written apart from the encoder, so that it shares none of its mistakes.
HexImage read_hex(std::string_view text);

}  // namespace kovalde::testing
