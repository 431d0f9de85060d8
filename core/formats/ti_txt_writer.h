#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kovalde {

// Turns data at addresses into TI-TXT text, as MSP430 programmers read it, in constant memory.
//
// Each run of neighbouring bytes starts with an "@ADDR" line, its address in upper-case hex
// digits: four up to FFFF, six up to FFFFFF and eight above, as srec_cat writes them. Its bytes
// follow as upper-case hex pairs parted by one space, 16 to a line, cut from the start of the
// run. The text ends with a "q" line. Lines end in LF alone.
//
// The text is appended to a string of the caller's, a whole call's worth at a time.
class TiTxtWriter {
  public:
    // Appends the lines of `size` bytes at `address` on to `out`. A line that the data leaves
    // short is kept back until the next call goes on from where these bytes end, or until a
    // call elsewhere or finish() ends it.
    void write(std::uint32_t address, const std::uint8_t* data, std::size_t size, std::string& out);

    // Appends the line kept back, if any, and the "q" line. Call it once, last.
    void finish(std::string& out);

  private:
    void put_pending(std::string& out);

    std::uint64_t pending_address_ = 0;  // where the line kept back starts
    std::uint8_t pending_[16] = {};
    std::size_t pending_size_ = 0;
    bool in_run_ = false;
};

}  // namespace kovalde
