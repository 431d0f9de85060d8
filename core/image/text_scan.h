#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/formats/data_sink.h"
#include "core/image/binary_image.h"

namespace kovalde {

// Two start address records that give different addresses, with the lines they stand on: the
// first one, and the first that differs from it. A binary image has no start address, so there it
// does not matter; a text output holds one, and only --start can say which.
struct StartConflict {
    std::uint64_t first_line = 0;
    StartAddress first;
    std::uint64_t line = 0;
    StartAddress differing;
};

// What a text output says of a StartConflict, after the differing record's line number: "start
// address 0x00000456 differs from 0x00000123 on line 2; --start ADDR chooses the one to write".
std::string start_conflict_reason(const StartConflict& conflict);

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
    // The first start address counts; the first later one at another address is kept as a
    // conflict.
    void start_address(std::uint64_t line, const StartAddress& start) override;

    DataExtent extent;                  // from the lowest address some data gives to the highest
    std::uint64_t given = 0;            // bytes the data records give, repeats included
    std::optional<StartAddress> start;  // the first start address record
    std::uint64_t start_line = 0;       // where it stands
    std::optional<StartConflict> start_conflict;
    // Some record starts below the end of the data before it: only then may the text give a byte
    // twice.
    bool goes_back = false;

  private:
    std::optional<std::uint32_t> base_;
    bool zero_is_no_start_;
};

}  // namespace kovalde
