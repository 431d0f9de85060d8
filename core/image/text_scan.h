#pragma once

#include <cstdint>
#include <optional>

#include "core/formats/data_sink.h"
#include "core/image/binary_image.h"

namespace kovalde {

// The first reading of a text, Intel HEX or S-record: where its data lies, how many bytes it
// gives, and its start address. Keeps no data, and its memory does not grow with the text.
class TextScan : public DataSink {
  public:
    // With a base, data below it is an ImageLayoutError that names its line. With
    // `zero_is_no_start` (S-record, whose tools write 0 when they know of no start address), a
    // start address of 0 is none.
    explicit TextScan(std::optional<std::uint32_t> base = std::nullopt,
                      bool zero_is_no_start = false)
        : base_(base), zero_is_no_start_(zero_is_no_start) {}

    void data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override;
    // A second start address that differs from the first is a HexReadError.
    void start_address(std::uint64_t line, const StartAddress& start) override;

    DataExtent extent;                  // from the lowest address some data gives to the highest
    std::uint64_t given = 0;            // bytes the data records give, repeats included
    std::optional<StartAddress> start;  // the first start address record
    std::uint64_t start_line = 0;       // where it stands

  private:
    std::optional<std::uint32_t> base_;
    bool zero_is_no_start_;
};

}  // namespace kovalde
