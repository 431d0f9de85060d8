#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/address_ranges.h"
#include "core/hex_reader.h"
#include "core/positioned_output.h"

namespace kovalde {

inline constexpr std::uint8_t kDefaultFill = 0xFF;  // erased flash
inline constexpr std::uint64_t kDefaultMaxImageSize = std::uint64_t{64} << 20;

// Data that does not fit the binary image asked for: below its base, or spread over more than
// the largest image allowed. what() says where, in one line.
class ImageLayoutError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The input was not the same on its second reading as on its first.
class InputChangedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct BinaryImageOptions {
    std::optional<std::uint32_t>
        base;                          // address of the image's first byte; the lowest data if none
    std::uint8_t fill = kDefaultFill;  // the value of bytes that no data gives
    std::uint64_t max_size = kDefaultMaxImageSize;
};

// Where the image lies: its first byte holds address `start`.
struct BinaryLayout {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::uint8_t fill = kDefaultFill;
};

// The image that holds every address in `written`: from the base, or from the lowest address, to
// the end of the highest data. Throws ImageLayoutError for data below the base or an image larger
// than options.max_size; decided before anything is written.
BinaryLayout plan_binary_image(const AddressRanges& written, const BinaryImageOptions& options);

// Builds a binary image in `output` from data that comes in any order, in constant memory.
//
// `written` holds every address that the data will give, and `overlaps` those that it gives more
// than once, as a first reading of the same input found them. An address outside `overlaps` is
// written once, through a buffer that joins neighbouring records into large writes. An address in
// `overlaps` is written the first time it comes; each later time, the bytes already in the output
// are read back and compared, and a difference is a HexReadError naming both lines. finish() fills
// the gaps between the ranges of `written`, so every byte of the image is written exactly once
// (and bytes given twice are compared), whatever the order of the data.
class BinaryImageWriter : public HexSink {
  public:
    // Keeps references to `written` and `overlaps`, which must outlive the writer.
    BinaryImageWriter(PositionedOutput& output, const BinaryLayout& layout,
                      const AddressRanges& written, const AddressRanges& overlaps);

    void data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override;
    // Writes what is still buffered and fills the gaps. Throws InputChangedError when the data
    // did not cover exactly the addresses in `written`. Call it once, last.
    void finish();

  private:
    struct Placed {
        std::uint64_t end;
        std::uint64_t line;
    };

    void place(std::uint64_t address, const std::uint8_t* bytes, std::size_t size);
    void place_overlapping(std::uint64_t line, std::uint64_t address, const std::uint8_t* bytes,
                           std::size_t size);
    void flush();

    PositionedOutput& output_;
    BinaryLayout layout_;
    const AddressRanges& written_;
    const AddressRanges& overlaps_;
    std::vector<std::uint8_t> buffer_;  // buffered_ bytes from buffer_address_ on, not yet written
    std::size_t buffered_ = 0;
    std::uint64_t buffer_address_ = 0;
    std::map<std::uint64_t, Placed> placed_overlaps_;  // parts of `overlaps` written, and by whom
    std::uint64_t placed_ = 0;                         // addresses written so far
};

}  // namespace kovalde
