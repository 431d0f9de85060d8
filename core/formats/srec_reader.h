#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/formats/data_sink.h"

namespace kovalde {

// A line of S-record text that is malformed, or a record that contradicts the text. what() is one
// line in English that starts with the line number: "line 7: checksum is 3A, expected 3B".
class SrecReadError : public std::runtime_error {
  public:
    SrecReadError(std::uint64_t line, const std::string& reason);
    std::uint64_t line() const { return line_; }

  private:
    std::uint64_t line_;
};

// Reads Motorola S-record text as it comes, in blocks cut anywhere, in constant memory, and gives
// its header, data and termination records to a DataSink in the order of the text.
//
// Takes S0 headers, S1, S2 and S3 data records (16-, 24- and 32-bit addresses, mixed as they
// come, in any order of address), S5 and S6 record counts (in a field of 2 or 3 bytes, or wider up
// to 4) and S7, S8 and S9 termination records, whose address is the start address, 0 included;
// lines ended by LF or CR LF, digits in either letter case. A CR with no LF after it is refused
// as a line end of its own, so a text with CR line ends is named as such rather than as one long
// line. Lines that are empty or hold only spaces and tabs are skipped. Checks every line's syntax,
// count byte and checksum; the first bad line throws an SrecReadError naming it. A count record
// must equal the number of data records before it, or of those since the last termination
// record. S1 and S2 addresses are plain numbers, so a record may run on past FFFF or FFFFFF as
// objcopy and srec_cat read it; only an S3 record that runs past 4 GiB is refused.
//
// Records after a termination record are read as srec_cat and bincopy read them (files put
// together from two, and tools that write the termination record before the last data, hold
// them), and records_after_end() says whether data records were among them. After a termination
// record, a line that does not start with 'S' and a digit ends the reading: it and what follows
// are not read, and text_after_end() says whether there was any such text besides blanks and line
// ends. Without a termination record the text ends where it ends, as srec_cat writes it when it
// knows no start address.
class SrecReader {
  public:
    explicit SrecReader(DataSink& sink) : sink_(sink) {}

    // Reads `size` more characters of the text.
    void feed(const char* text, std::size_t size);
    // Reads the last line if it has no line end, and throws if the text held no record at all.
    void finish();

    bool text_after_end() const { return text_after_end_; }
    bool records_after_end() const { return records_after_end_; }

    // The longest line that can be a record: 'S', the type and 2 digits for each of 256 bytes.
    static constexpr std::size_t kMaxLineSize = 2 + 2 * 256;

  private:
    void read_line(const char* text, std::size_t size);
    void read_record(const char* text, std::size_t size);
    void keep(const char* text, std::size_t size);
    void end_kept_line();
    [[noreturn]] void refuse(const std::string& reason) const;

    DataSink& sink_;
    std::uint64_t line_ = 0;
    std::uint64_t records_ = 0;       // records of any type read so far
    std::uint64_t data_records_ = 0;  // S1, S2 and S3 records read so far, for the count records
    std::uint64_t data_records_since_end_ = 0;  // of those, the ones after the last termination
    std::uint64_t end_line_ = 0;                // where the last termination record stands
    bool ended_ = false;                        // a termination record was read
    bool records_after_end_ = false;            // data records came after one
    bool text_after_end_ = false;               // text that is no record came after one: unread

    // A line begun in an earlier block, with room for its CR. A line too long for it can only be
    // refused or skipped as blank; what decides which is kept in the flags below.
    char pending_[kMaxLineSize + 1];
    std::size_t pending_size_ = 0;
    bool too_long_ = false;
    char first_ = 0;  // the first two characters of the line that is too long
    char second_ = 0;
    bool blank_ = true;            // it holds nothing but spaces, tabs and CRs so far
    bool cr_inside_ = false;       // a CR stands in it before some other character
    bool ends_in_cr_ = false;      // its last character so far is a CR
    std::uint64_t long_size_ = 0;  // its characters so far
    // How many characters of a long line judge it: the longest record, a CR and one more.
    static constexpr std::size_t kJudgedSize = kMaxLineSize + 2;
};

}  // namespace kovalde
