#pragma once

#include <cstddef>
#include <cstdint>

namespace kovalde {

enum class RecordType : std::uint8_t {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedSegmentAddress = 0x02,
    StartSegmentAddress = 0x03,
    ExtendedLinearAddress = 0x04,
    StartLinearAddress = 0x05,
};

inline constexpr std::size_t kMaxRecordData = 255;
// ':' count(2) address(4) type(2) data checksum(2) CR LF
inline constexpr std::size_t kRecordOverhead = 1 + 2 + 4 + 2 + 2 + 2;
inline constexpr std::size_t kMaxRecordText = kRecordOverhead + 2 * kMaxRecordData;

// Writes one whole Intel HEX line, ":LLAAAATT" + data + checksum + CR LF, to `out`, which must have
// room for kRecordOverhead + 2 * count characters (count at most kMaxRecordData). Returns the
// number of characters written. Address and end records go through here, data records through
// write_data_records, which writes each line with the same code.
std::size_t write_record(char* out, RecordType type, std::uint16_t address,
                         const std::uint8_t* data, std::size_t count);

// Writes the data records of `count` bytes at `address` on, record_size bytes each but the last,
// which holds what remains; returns the number of characters written. Each line is the one that
// write_record would give, without a call per line: this is where a conversion spends its time.
// The caller keeps the records within one 64 KiB segment (address + count at most 0x10000) and
// gives `out` room for 2 * count + kRecordOverhead * (count / record_size + 1) characters.
std::size_t write_data_records(char* out, std::uint16_t address, const std::uint8_t* data,
                               std::size_t count, std::size_t record_size);

}  // namespace kovalde
