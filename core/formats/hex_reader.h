#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/formats/data_sink.h"

namespace kovalde {

// A line of Intel HEX text that is malformed, or data that contradicts earlier data. what() is
// one line in English that starts with the line number: "line 7: checksum is 3A, expected 3B".
class HexReadError : public std::runtime_error {
  public:
    HexReadError(std::uint64_t line, const std::string& reason);
    std::uint64_t line() const { return line_; }

  private:
    std::uint64_t line_;
};

// Reads Intel HEX text as it comes, in blocks cut anywhere, in constant memory, and gives its data
// records and start address records to a DataSink in the order of the text.
//
// Takes record types 00 to 05 of any length, lines ended by LF or CR LF, digits in either letter
// case; empty and blank lines are skipped wherever they stand. Checks every line's syntax, length
// byte and checksum; the first bad line throws a HexReadError naming it. Extended segment (02) and
// extended linear (04) address records set the upper part of the addresses that follow, the
// latest one counting. After a type 04 record a data record may run past offset FFFF: its bytes
// carry on into the next 64 KiB, up to the end of the 4 GiB address space. After a type 02
// record, or before any address record, such a record is refused: readers disagree on whether
// it wraps within its segment. An end record with an address other than 0000 gives it as a start
// address (StartAddress::From says how far it counts). Text after the end record is not read;
// text_after_end() says whether there was any besides blanks and line ends.
class HexReader {
  public:
    explicit HexReader(DataSink& sink) : sink_(sink) {}

    // Reads `size` more characters of the text.
    void feed(const char* text, std::size_t size);
    // Reads the last line if it has no line end, and throws unless the end record was read.
    void finish();

    bool text_after_end() const { return text_after_end_; }

    // The longest line that can be a record: ':' and 2 digits for each of 260 bytes.
    static constexpr std::size_t kMaxLineSize = 1 + 2 * (5 + 255);

  private:
    std::size_t read_plain_lines(const char* text, std::size_t size);
    void read_line(const char* text, std::size_t size);
    void take_record(const std::uint8_t* bytes);
    void take_other_record(const std::uint8_t* bytes);
    void skip_after_end(const char* text, std::size_t size);
    struct LongLine;
    void go_on_long_line(const char* text, std::size_t size);
    void end_long_line();
    [[noreturn]] void refuse_long_line(const LongLine& line) const;
    [[noreturn]] void refuse(const std::string& reason) const;

    DataSink& sink_;
    std::uint64_t line_ = 0;
    enum class UpperKind { None, Segment, Linear };  // which record set upper_ last

    std::uint64_t records_ = 0;  // lines that were not blank
    std::uint32_t upper_ = 0;    // added to the offsets of data records, set by types 02 and 04
    UpperKind upper_kind_ = UpperKind::None;
    bool ended_ = false;
    bool text_after_end_ = false;
    // A line too long to keep, summed up as it comes.
    struct LongLine {
        bool active = false;
        char first = 0;          // its first character
        bool blank = true;       // nothing but blanks so far
        bool inner_cr = false;   // a CR followed by more of the line
        bool last_cr = false;    // the last character so far is a CR
        std::uint64_t size = 0;  // its characters so far
    };
    // How many characters of a long line judge it: the longest record, a CR and one more.
    static constexpr std::size_t kJudgedSize = kMaxLineSize + 2;

    char pending_[kMaxLineSize + 1];  // a line begun in an earlier block, with room for its CR
    LongLine long_line_;
    std::size_t pending_size_ = 0;
};

}  // namespace kovalde
