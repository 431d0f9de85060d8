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

// An end record's address that is not the start address: the start record before it gives
// another one, or readers disagree on it (after an extended address record) and none is taken.
struct EndAddressUnused {
    std::uint64_t line = 0;
    std::uint32_t address = 0;
    bool disputed = false;  // after an extended address record, with no start record
};

// What a text output says of a disputed end record address, after its line number: "end record
// address FF0F follows an extended address record, where readers disagree on whether it is the
// start address; --start ADDR gives one".
std::string end_address_reason(const EndAddressUnused& unused);

// The first reading of a text, Intel HEX, S-record or TI-TXT: where its data lies, how many bytes
// it gives, and its start address. Keeps no data, and its memory does not grow with the text.
class TextScan : public DataSink {
  public:
    // With a base, data below it is an ImageLayoutError that names its line.
    explicit TextScan(std::optional<std::uint32_t> base = std::nullopt) : base_(base) {}

    void data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override;
    // The first start record counts; the first later one at another address is kept as a
    // conflict. An end record's address counts where no start record gave one.
    void start_address(std::uint64_t line, const StartAddress& start) override;

    DataExtent extent;                  // from the lowest address some data gives to the highest
    std::uint64_t given = 0;            // bytes the data records give, repeats included
    std::optional<StartAddress> start;  // the first start address record
    std::uint64_t start_line = 0;       // where it stands
    std::optional<StartConflict> start_conflict;
    std::optional<EndAddressUnused> end_address_unused;
    // Some record starts below the end of the data before it: only then may the text give a byte
    // twice.
    bool goes_back = false;

  private:
    std::optional<std::uint32_t> base_;
};

}  // namespace kovalde
