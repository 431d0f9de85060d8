#pragma once

#include <cstddef>
#include <cstdint>

namespace kovalde {

enum class RecordType : std::uint8_t {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedLinearAddress = 0x04,
};

inline constexpr std::size_t kMaxRecordData = 255;
// ':' count(2) address(4) type(2) data checksum(2) CR LF
inline constexpr std::size_t kRecordOverhead = 1 + 2 + 4 + 2 + 2 + 2;
inline constexpr std::size_t kMaxRecordText = kRecordOverhead + 2 * kMaxRecordData;

// Two upper-case hex digits for every byte value, so that a byte costs one table look-up.
struct HexDigitPairs {
    char digits[256][2];
};
extern const HexDigitPairs kHexDigitPairs;

// Writes one whole Intel HEX line, ":LLAAAATT" + data + checksum + CR LF, to `out`, which must have
// room for kRecordOverhead + 2 * count characters (count at most kMaxRecordData). Returns the
// number of characters written. Every line of a file goes through here.
std::size_t write_record(char* out, RecordType type, std::uint16_t address,
                         const std::uint8_t* data, std::size_t count);

// write_record in the form chosen for this processor, for loops that write many lines: calling
// through the pointer saves a call per line, a good part of the cost of a line of 32 bytes.
using RecordWriter = std::size_t (*)(char* out, RecordType type, std::uint16_t address,
                                     const std::uint8_t* data, std::size_t count);
RecordWriter record_writer();

}  // namespace kovalde
