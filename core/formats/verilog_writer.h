#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace kovalde {

// Turns data at addresses into the text that Verilog's $readmemh reads, as objcopy -O verilog
// writes it, in constant memory.
//
// Each run of neighbouring bytes starts with an "@AAAAAAAA" line: its address in words of
// `width` bytes (1, 2, 4 or 8), eight upper-case hex digits. Its bytes follow in lines of 16,
// cut from the start of the run. With a width of 1 the bytes of a line are parted by one space;
// with a wider one each whole word is written in the order of its addresses and followed by a
// space (the last one of a line too), and the bytes that end a run short of a word follow with
// none. For a little-endian machine each word is written from its last address to its first (its
// value), the bytes that end a run too, and the words of a line are parted by one space. Lines
// end in CR LF. A run that does not start at a whole word is refused.
//
// The text is appended to a string of the caller's, a whole call's worth at a time.
class VerilogWriter {
  public:
    explicit VerilogWriter(unsigned width = 1, bool little_endian = false);

    // Appends the lines of `size` bytes at `address` on to `out`. A line that the data leaves
    // short is kept back until the next call goes on from where these bytes end, or until a
    // call elsewhere or finish() ends it. Throws MisalignedRun for a run that starts inside a
    // word.
    void write(std::uint32_t address, const std::uint8_t* data, std::size_t size, std::string& out);

    // Appends the line kept back, if any. Call it once, last.
    void finish(std::string& out);

  private:
    void put_pending(std::string& out);
    void put_line(std::string& out, const std::uint8_t* data, std::size_t size) const;

    unsigned width_;
    bool little_endian_;
    std::uint64_t pending_address_ = 0;  // where the line kept back starts
    std::uint8_t pending_[16] = {};
    std::size_t pending_size_ = 0;
    bool in_run_ = false;
};

// A run whose first address is not a multiple of the word width.
class MisalignedRun : public std::exception {
  public:
    explicit MisalignedRun(std::uint32_t address) : address(address) {}
    const char* what() const noexcept override { return "a run of data starts inside a word"; }
    std::uint32_t address;
};

}  // namespace kovalde
