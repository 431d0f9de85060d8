#pragma once

#include <cstdint>
#include <optional>

#include "core/address_ranges.h"
#include "core/hex_reader.h"

namespace kovalde {

// The first reading of Intel HEX text: which addresses its data gives, which of them more than
// once, and its start address. Keeps no data, so its memory grows only with the number of
// separate ranges.
class HexScan : public HexSink {
  public:
    // With a base, data below it is an ImageLayoutError that names its line.
    explicit HexScan(std::optional<std::uint32_t> base = std::nullopt) : base_(base) {}

    void data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override;
    // A second start address that differs from the first is a HexReadError.
    void start_address(std::uint64_t line, const HexStartAddress& start) override;

    AddressRanges written;                 // every address some data gives
    AddressRanges overlaps;                // the addresses that data gives more than once
    std::optional<HexStartAddress> start;  // from a type 03 or 05 record

  private:
    std::optional<std::uint32_t> base_;
    std::uint64_t start_line_ = 0;
};

}  // namespace kovalde
