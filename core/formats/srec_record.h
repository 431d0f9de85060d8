#pragma once

#include <cstddef>
#include <cstdint>

namespace kovalde {

// Motorola S-record lines: 'S', a type digit, a count byte, then the address (2, 3 or 4 bytes by
// type), the data and a checksum, all as pairs of hex digits. The count byte counts the bytes after
// it, so a record holds at most 255 - address size - 1 data bytes.

// The bytes of the address field of a record type: 2 for S0, S1, S5 and S9, 3 for S2, S6 and S8,
// 4 for S3 and S7; 0 for S4, which is reserved, and for anything that is not a type digit.
unsigned srec_address_size(char type);

// The most data bytes that one record with an address of `address_size` bytes holds.
inline constexpr std::size_t srec_max_data(unsigned address_size) {
    return 255 - address_size - 1;
}

// The checksum of a record: the ones' complement of the low byte of the sum of the count byte,
// the address and the data.
inline std::uint8_t srec_checksum(unsigned sum) {
    return static_cast<std::uint8_t>(~sum & 0xFF);
}

// 'S', type, count byte, the longest address and data, the checksum, CR LF.
inline constexpr std::size_t kMaxSrecLineText = 2 + 2 * 256 + 2;

// Writes one whole line, "S" type count address data checksum CR LF, to `out`, which has room for
// kMaxSrecLineText characters; returns the number written. Every record a writer makes goes
// through here. `count` is at most srec_max_data(srec_address_size(type)).
std::size_t write_srec_record(char* out, char type, std::uint32_t address, const std::uint8_t* data,
                              std::size_t count);

}  // namespace kovalde
