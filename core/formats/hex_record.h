#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kovalde {

enum class RecordType : std::uint8_t {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedSegmentAddress = 0x02,
    StartSegmentAddress = 0x03,
    ExtendedLinearAddress = 0x04,
    StartLinearAddress = 0x05,
};

inline constexpr std::size_t kMaxRecordData = 255;
// ':' count(2) address(4) type(2) data checksum(2) CR LF
inline constexpr std::size_t kRecordOverhead = 1 + 2 + 4 + 2 + 2 + 2;
inline constexpr std::size_t kMaxRecordText = kRecordOverhead + 2 * kMaxRecordData;

// Writes one whole Intel HEX line, ":LLAAAATT" + data + checksum + CR LF, to `out`, which must have
// room for kRecordOverhead + 2 * count characters (count at most kMaxRecordData). Returns the
// number of characters written. Address and end records go through here, data records through
// write_data_records, which writes each line with the same code.
std::size_t write_record(char* out, RecordType type, std::uint16_t address,
                         const std::uint8_t* data, std::size_t count);

// Writes the data records of `count` bytes at `address` on, record_size bytes each but the last,
// which holds what remains; returns the number of characters written. Each line is the one that
// write_record would give, without a call per line: this is where a conversion spends its time.
// The caller keeps the records within one 64 KiB segment (address + count at most 0x10000) and
// gives `out` room for 2 * count + kRecordOverhead * (count / record_size + 1) characters.
std::size_t write_data_records(char* out, std::uint16_t address, const std::uint8_t* data,
                               std::size_t count, std::size_t record_size);

// Lines of Intel HEX text read in one go, as long as each is a plain record: ':', then as many
// pairs of hex digits (either case) as its length byte says, a right checksum, then LF or CR LF.
// Any other line, however a reader takes it, is left to the reader's line by line checks.
struct PlainRecords {
    static constexpr std::size_t kMaxLines = 128;
    static constexpr std::size_t kMaxBytes = 4096;  // no line begins past this many bytes

    std::size_t lines = 0;
    std::uint16_t line_size[kMaxLines];  // characters of each line, its line end included
    // The records of the lines one after another, length byte to checksum, so that each one's
    // size is 5 + its first byte; with room for the last one and the 15 bytes that a vector
    // store may write past it.
    std::uint8_t bytes[kMaxBytes + 5 + kMaxRecordData + 15];
};

// Reads the plain records at the start of `text` into `out` (out.lines of them) and returns the
// number of characters they take. Stops before the first line that is not one, whose digits are
// followed by fewer than 32 characters of `text` (the vector forms read ahead), or that `out` has
// no room for: out.lines == 0 when that is the first line.
std::size_t decode_plain_records(const char* text, std::size_t size, PlainRecords& out);

// Every form of decode_plain_records that this processor runs: the table form, which every
// processor runs, first, and the one that decode_plain_records chose last. They give the same
// results; the tests hold them to each other.
using PlainRecordDecoder = std::size_t (*)(const char* text, std::size_t size, PlainRecords& out);
std::vector<PlainRecordDecoder> plain_record_decoders();

}  // namespace kovalde
