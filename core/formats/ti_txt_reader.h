#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/formats/data_sink.h"

namespace kovalde {

// A line of TI-TXT text that is malformed. what() is one line in English that starts with the
// line number: "line 3: 'G1' is not a byte".
class TiTxtReadError : public std::runtime_error {
  public:
    TiTxtReadError(std::uint64_t line, const std::string& reason);
    std::uint64_t line() const { return line_; }

  private:
    std::uint64_t line_;
};

// Reads TI-TXT text as it comes, in blocks cut anywhere, in constant memory.
//
// An "@ADDR" line (one to eight hex digits) sets the address of the bytes that follow: lines of
// hex pairs parted by spaces or tabs, each pair the next byte. A "q" line ends the text: what
// follows it is not read, and text_after_end() says whether there was any besides blanks and
// line ends. Lines end in LF or CR LF; digits and the q in either letter case; blank lines are
// skipped. Refused, naming the line: bytes before the first address, a pair that is not two hex
// digits, an address that is not one, bytes that run past 4 GiB, any other line, and a text
// without its q line.
class TiTxtReader {
  public:
    explicit TiTxtReader(DataSink& sink) : sink_(sink) {}

    // Reads `size` more characters of the text.
    void feed(const char* text, std::size_t size);
    // Ends the last line, and throws if the text has no q line.
    void finish();

    bool text_after_end() const { return text_after_end_; }

  private:
    enum class State { LineStart, Address, AddressEnd, Bytes, End, AfterEnd };

    void end_line();
    void end_token();
    void give();
    [[noreturn]] void refuse(const std::string& reason) const;

    DataSink& sink_;
    State state_ = State::LineStart;
    std::uint64_t line_ = 1;
    bool have_address_ = false;
    std::uint64_t address_ = 0;  // of the next byte
    std::string token_;          // the digits of the address or pair being read
    std::uint64_t token_value_ = 0;
    std::vector<std::uint8_t> bytes_;  // of the line, from bytes_address_ on
    std::uint64_t bytes_address_ = 0;
    bool ended_ = false;
    bool text_after_end_ = false;
};

}  // namespace kovalde
