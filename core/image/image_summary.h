#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/formats/checksums.h"
#include "core/image/binary_image.h"

namespace kovalde {

// One run of neighbouring given bytes: from `first` to `last`, both included.
struct RangeSummary {
    std::uint32_t first = 0;
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;

    std::uint32_t last() const { return static_cast<std::uint32_t>(first + size - 1); }
};

// The LPC bootloader runs user code only when the first eight 32-bit words of the vector table,
// little-endian, sum to zero: word 7 holds the two's complement of the others on Cortex-M parts,
// word 5 on ARM7 parts. The test is the same for both; only the word that is set differs.
struct LpcCheck {
    enum class State { NotPresent, Valid, Invalid };
    State state = State::NotPresent;  // not present: some of the 32 bytes are not given
    std::uint32_t address = 0;        // the image's lowest address, where the table lies
    std::array<std::uint32_t, 8> words{};
    std::uint32_t sum = 0;

    // What the family's word must hold for the eight to sum to zero.
    std::uint32_t word_for_zero_sum(LpcFamily family) const { return lpc_checksum(words, family); }
};

// What a look inside an image finds, once all of its data has passed.
struct ImageSummary {
    std::uint64_t ranges = 0;
    std::uint64_t given = 0;  // bytes given, each counted once
    DataExtent extent;        // from the lowest given address to the end of the highest
    std::uint8_t fill = kDefaultFill;
    // The CRC-32 (zlib's) of the whole extent with its gaps as `fill`: the CRC-32 of the binary
    // image of the data from its lowest address.
    std::uint32_t crc32 = 0;
    LpcCheck lpc;
};

// Sums up an image from its given bytes, which come in address order, each once, in pieces of
// any size; neighbouring pieces make one range. Keeps nothing of the data but its first 32 bytes.
class ImageSummer {
  public:
    using RangeCallback = std::function<void(const RangeSummary&)>;

    // `range` is called with each range as soon as the data after it shows where it ends.
    ImageSummer(std::uint8_t fill, RangeCallback range);

    // Bytes from `address` on, above every byte given before.
    void data(std::uint64_t address, const std::uint8_t* bytes, std::size_t size);
    // Reports the last range; call once, after the last data.
    ImageSummary finish();

  private:
    void end_range();
    void add_fill(std::uint64_t count);

    RangeCallback on_range_;
    ImageSummary summary_;
    RangeSummary range_;  // the range open while range_.size > 0
    std::unique_ptr<Checksum> range_crc_;
    std::unique_ptr<Checksum> image_crc_;
    std::array<std::uint8_t, 32> table_{};
    std::size_t table_given_ = 0;
};

}  // namespace kovalde
