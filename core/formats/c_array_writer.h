#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace kovalde {

struct CArrayOptions {
    // The array's name, made a C identifier by c_identifier().
    std::string name = "image";
    // With a fill byte, one array from the first address to the end of the last data, the gaps
    // filled; without, one array for each run of neighbouring bytes.
    std::optional<std::uint8_t> fill;
};

// `text` as a C identifier: every character other than a letter, a digit or '_' becomes '_'; one
// that would not start with a letter (names starting with '_' are the C implementation's) starts
// with "image_", and a C keyword, or main, ends in "_image".
std::string c_identifier(const std::string& text);

// Data that comes below data already written, which one filled array cannot hold.
class CArrayOrderError : public std::runtime_error {
  public:
    explicit CArrayOrderError(std::uint32_t address)
        : std::runtime_error("data out of address order"), address(address) {}
    std::uint32_t address;
};

// Turns data at addresses into a C source file that needs no header: for each array,
//
//   const unsigned long NAME_address = 0x08000000UL;
//   const unsigned char NAME[] = {
//       0x01, 0x02, ...
//   };
//   const unsigned long NAME_length = 1234UL;
//
// twelve bytes to a line, as xxd -i writes them. The first run's array is NAME, the next ones
// NAME_1, NAME_2, ... in the order the data comes. In constant memory; the text is appended to a
// string of the caller's, a whole call's worth at a time.
class CArrayWriter {
  public:
    explicit CArrayWriter(CArrayOptions options);

    // Appends the bytes of `size` bytes at `address` on to `out`. Throws CArrayOrderError, with
    // a fill byte, for data below the end of the data before it.
    void write(std::uint32_t address, const std::uint8_t* data, std::size_t size, std::string& out);
    // Ends the last array; an output without data holds one empty array's constants. Call it
    // once, last.
    void finish(std::string& out);

  private:
    void begin_array(std::uint32_t address, std::string& out);
    void end_array(std::string& out);
    void put_bytes(const std::uint8_t* data, std::size_t size, std::string& out);
    void put_fill(std::uint64_t count, std::string& out);

    CArrayOptions options_;
    std::string array_name_;
    unsigned arrays_ = 0;
    bool open_ = false;
    std::uint64_t next_ = 0;    // the address after the last byte written
    std::uint64_t length_ = 0;  // bytes of the open array
};

}  // namespace kovalde
