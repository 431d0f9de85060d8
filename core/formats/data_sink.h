#pragma once

#include <cstddef>
#include <cstdint>

namespace kovalde {

// A start address as an input gives it: an Intel HEX start segment address record (type 03, CS
// and IP) or start linear address record (type 05), an S-record termination record (S7, S8, S9),
// or the address of an Intel HEX end record (type 01), where old tools wrote the start address.
struct StartAddress {
    // An end record's address counts only where no start record gives one. After an extended
    // address record (type 02 or 04) readers disagree on it: objcopy takes it, srec_cat does not.
    enum class From { StartRecord, EndRecord, EndRecordAfterExtended };

    bool segmented = false;   // type 03
    std::uint32_t value = 0;  // CS << 16 | IP for type 03, the address otherwise
    From from = From::StartRecord;

    // The address where execution starts: CS * 16 + IP for type 03.
    std::uint32_t linear() const {
        return segmented ? ((value >> 16) << 4) + (value & 0xFFFF) : value;
    }
    bool operator==(const StartAddress& other) const {
        return segmented == other.segmented && value == other.value;
    }
};

// Takes what a reader finds in its input, in the order the input holds it: every reader of every
// format gives its data here, and the run, a survey or an image takes it.
class DataSink {
  public:
    virtual ~DataSink() = default;
    // `size` bytes (at least one) from `address` on. `origin` says where the input holds them,
    // for messages: a line of a text, a segment of an ELF file, an offset of a binary file.
    virtual void data(std::uint64_t origin, std::uint32_t address, const std::uint8_t* bytes,
                      std::size_t size) = 0;
    // A start address record, on line `origin`. An S-record termination record is one even when
    // it holds 0, which tools that know of no start address write.
    virtual void start_address(std::uint64_t origin, const StartAddress& start) {
        static_cast<void>(origin);
        static_cast<void>(start);
    }
    // The bytes of an S-record header (S0), which are no part of the data; often a name in ASCII.
    virtual void header(std::uint64_t origin, const std::uint8_t* bytes, std::size_t size) {
        static_cast<void>(origin);
        static_cast<void>(bytes);
        static_cast<void>(size);
    }
};

}  // namespace kovalde
