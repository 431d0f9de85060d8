/*
 * Computes boot-code checksums over data that arrives in blocks. make_checksum() picks an
 * accumulator, each update() folds one block into its running state, and value() reads that state
 * without changing it, so updates may go on afterwards. The table functions keep no state of their
 * own: the caller passes the previous result back in as `crc` to continue. lpc_checksum() stands
 * apart and works on eight words at once.
 */
#include "core/formats/checksums.h"

#include <algorithm>

#if KOVALDE_HAVE_ZLIB
#include <zlib.h>
#endif

namespace kovalde {
namespace {

// The table of a CRC that shifts towards its least significant bit (reflected polynomial).
constexpr std::array<std::uint32_t, 256> reflected_table(std::uint32_t polynomial) {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        // Each entry is what eight single-bit steps make of one byte. For byte 0x80, seven shifts
        // leave 1 and the eighth gives the polynomial itself, so table[0x80] == polynomial.
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ polynomial : crc >> 1;
        table[byte] = crc;
    }
    return table;
}

// The table of a CRC of `width` bits that shifts towards its most significant bit.
constexpr std::array<std::uint32_t, 256> forward_table(std::uint32_t polynomial, int width) {
    std::array<std::uint32_t, 256> table{};
    const std::uint32_t top = std::uint32_t{1} << (width - 1);
    // Shifting a 32-bit value by 32 is undefined, so the full width gets its mask separately.
    const std::uint32_t mask = width == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << width) - 1;
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        // The byte starts in the top 8 of `width` bits, so `width` must be 8 to 32. Below 32, bits
        // pushed past the top stay in `crc` but never reach the test of `top`; the mask drops them
        // at the end.
        std::uint32_t crc = byte << (width - 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & top) ? (crc << 1) ^ polynomial : crc << 1;
        table[byte] = crc & mask;
    }
    return table;
}

constexpr auto kCrc32Table = reflected_table(0xEDB88320);
constexpr auto kMpeg2Table = forward_table(0x04C11DB7, 32);
constexpr auto kCcittTable = forward_table(0x1021, 16);

class Crc32 : public Checksum {
  public:
    void update(const std::uint8_t* bytes, std::size_t size) override {
#if KOVALDE_HAVE_ZLIB
        // zlib takes at most an unsigned int's worth at a time.
        constexpr std::size_t kStep = std::size_t{1} << 30;
        for (; size > 0;) {
            const std::size_t step = std::min(size, kStep);
            crc_ = static_cast<std::uint32_t>(::crc32(crc_, bytes, static_cast<uInt>(step)));
            bytes += step;
            size -= step;
        }
#else
        crc_ = crc32_by_table(crc_, bytes, size);
#endif
    }
    std::uint32_t value() const override {
        return crc_;
    }

  private:
    // Holds the finished CRC, not the inverted register, since both branches invert on entry and
    // exit; 0 is the CRC of no bytes.
    std::uint32_t crc_ = 0;
};

// The STM32 CRC unit takes a 32-bit word at a time, most significant bit first; the words are
// read from memory, so little-endian. That is CRC-32/MPEG-2 over each word's bytes reversed.
class Crc32Stm32 : public Checksum {
  public:
    void update(const std::uint8_t* bytes, std::size_t size) override {
        for (; size > 0; ++bytes, --size) {
            word_[pending_++] = *bytes;
            if (pending_ == 4) {
                // Memory bytes 01 02 03 04 are the word 0x04030201, so they are fed as 04 03 02
                // 01.
                const std::uint8_t reversed[4] = {word_[3], word_[2], word_[1], word_[0]};
                crc_ = crc32_mpeg2(crc_, reversed, 4);
                pending_ = 0;
            }
        }
    }
    std::uint32_t value() const override { return crc_; }

  private:
    std::uint32_t crc_ = 0xFFFFFFFF;
    std::uint8_t word_[4] = {};
    // Between calls this is 0 to 3, so a word may straddle two blocks.
    std::size_t pending_ = 0;
};

class Crc16 : public Checksum {
  public:
    void update(const std::uint8_t* bytes, std::size_t size) override {
        // The mask keeps the 32-bit `crc_` to 16 bits. From 0xFFFF, byte 0xFF selects entry 0 and
        // leaves 0xFF00.
        for (std::size_t i = 0; i < size; ++i)
            crc_ = (crc_ << 8 ^ kCcittTable[(crc_ >> 8 ^ bytes[i]) & 0xFF]) & 0xFFFF;
    }
    std::uint32_t value() const override { return crc_; }

  private:
    std::uint32_t crc_ = 0xFFFF;
};

class Sum : public Checksum {
  public:
    void update(const std::uint8_t* bytes, std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i)
            sum_ += bytes[i];
    }
    std::uint32_t value() const override { return sum_; }

  private:
    std::uint32_t sum_ = 0;
};

}  // namespace

const char* checksum_name(ChecksumKind kind) {
    switch (kind) {
        case ChecksumKind::Crc32:
            return "CRC-32";
        case ChecksumKind::Crc32Stm32:
            return "STM32 CRC";
        case ChecksumKind::Crc16:
            return "CRC-16";
        case ChecksumKind::Sum:
            break;
    }
    return "sum";
}

std::size_t checksum_width(ChecksumKind kind) {
    return kind == ChecksumKind::Crc16 ? 2 : 4;
}

std::unique_ptr<Checksum> make_checksum(ChecksumKind kind) {
    // A kind without a case of its own ends up as Sum, so a new one needs a case here and in
    // checksum_name().
    switch (kind) {
        case ChecksumKind::Crc32:
            return std::make_unique<Crc32>();
        case ChecksumKind::Crc32Stm32:
            return std::make_unique<Crc32Stm32>();
        case ChecksumKind::Crc16:
            return std::make_unique<Crc16>();
        case ChecksumKind::Sum:
            break;
    }
    return std::make_unique<Sum>();
}

std::uint32_t crc32_by_table(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size) {
    // Undoes the inversion of the previous call's return, which lets calls chain; the first starts
    // from 0.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = (crc >> 8) ^ kCrc32Table[(crc ^ bytes[i]) & 0xFF];
    return ~crc;
}

std::uint32_t crc32_mpeg2(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size) {
    // No inversion at either end. `crc >> 24` and the input are both single bytes, so the index
    // stays below 256 unmasked.
    for (std::size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ kMpeg2Table[(crc >> 24) ^ bytes[i]];
    return crc;
}

std::size_t lpc_checksum_index(LpcFamily family) {
    return family == LpcFamily::CortexM ? 7 : 5;
}

std::uint32_t lpc_checksum(const std::array<std::uint32_t, 8>& words, LpcFamily family) {
    const std::size_t index = lpc_checksum_index(family);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < words.size(); ++i)
        if (i != index)
            sum += words[i];
    // Unsigned negation modulo 2^32: if the other seven add up to 0x10000001, the result is
    // 0xEFFFFFFF.
    return 0 - sum;
}

}  // namespace kovalde
