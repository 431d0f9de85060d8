#pragma once

#include <cstdint>
#include <optional>

#include "core/image/binary_image.h"
#include "core/formats/hex_reader.h"

namespace kovalde {

// The first reading of Intel HEX text: where its data lies, how many bytes it gives, and its
// start address. Keeps no data, and its memory does not grow with the text.
class HexScan : public HexSink {
  public:
    // With a base, data below it is an ImageLayoutError that names its line.
    explicit HexScan(std::optional<std::uint32_t> base = std::nullopt) : base_(base) {}

    void data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override;
    // A second start address that differs from the first is a HexReadError.
    void start_address(std::uint64_t line, const HexStartAddress& start) override;

    DataExtent extent;                     // from the lowest address some data gives to the highest
    std::uint64_t given = 0;               // bytes the data records give, repeats included
    std::optional<HexStartAddress> start;  // from a type 03 or 05 record

  private:
    std::optional<std::uint32_t> base_;
    std::uint64_t start_line_ = 0;
};

}  // namespace kovalde
