#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// The checksums that boot code checks, each computed over blocks given one after another.

namespace kovalde {

enum class ChecksumKind {
    Crc32,       // CRC-32 (ISO-HDLC), as zlib's crc32() and Ethernet compute it
    Crc32Stm32,  // CRC-32/MPEG-2 fed 32-bit little-endian words, as the STM32 CRC unit computes it
    Crc16,       // CRC-16/IBM-3740, formerly known as CRC-16/CCITT-FALSE
    Sum,         // the sum of the bytes, modulo 2^32
};

// How many bytes the value of `kind` takes where it is stored: 4, or 2 for the CRC-16.
std::size_t checksum_width(ChecksumKind kind);
// How messages name it: "CRC-32", "STM32 CRC", "CRC-16", "sum".
const char* checksum_name(ChecksumKind kind);

class Checksum {
  public:
    virtual ~Checksum() = default;
    virtual void update(const std::uint8_t* bytes, std::size_t size) = 0;
    // The value over every byte given so far. The STM32 CRC counts whole words alone: a last
    // word begun is left out until it is whole.
    virtual std::uint32_t value() const = 0;
};
std::unique_ptr<Checksum> make_checksum(ChecksumKind kind);

// CRC-32 by a table of 256 values, the same as zlib's crc32(crc, bytes, size): what the builds
// without zlib compute with.
std::uint32_t crc32_by_table(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size);

// CRC-32/MPEG-2 of bytes fed one by one, most significant bit first; `crc` starts at 0xFFFFFFFF.
std::uint32_t crc32_mpeg2(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size);

// The valid-user-code word of the NXP LPC boot loaders: the first eight 32-bit words of the
// vector table must sum to zero, and one of them is set to make it so.
enum class LpcFamily {
    CortexM,  // LPC800, LPC1xxx, LPC4xxx...: word 7, at offset 0x1C
    Arm7,     // LPC2xxx: word 5, at offset 0x14
};
std::size_t lpc_checksum_index(LpcFamily family);
// The value of the family's word that makes the eight sum to zero, whatever that word holds now.
std::uint32_t lpc_checksum(const std::array<std::uint32_t, 8>& words, LpcFamily family);

}  // namespace kovalde
