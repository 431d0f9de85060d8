#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/image/given_bytes.h"
#include "core/formats/data_sink.h"
#include "core/formats/positioned_output.h"

namespace kovalde {

inline constexpr std::uint8_t kDefaultFill = 0xFF;  // erased flash
inline constexpr std::uint64_t kDefaultMaxImageSize = std::uint64_t{64} << 20;

// Data that does not fit the binary image asked for: below its base, or spread over more than
// the largest image allowed. what() says where, in one line.
class ImageLayoutError : public std::runtime_error {
  public:
    enum class Problem { BelowBase, TooLarge };
    ImageLayoutError(Problem problem, const std::string& what)
        : std::runtime_error(what), problem_(problem) {}
    Problem problem() const { return problem_; }

  private:
    Problem problem_;
};

// The input was not the same on its second reading as on its first.
class InputChangedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct BinaryImageOptions {
    std::optional<std::uint32_t>
        base;                          // address of the image's first byte; the lowest data if none
    std::uint8_t fill = kDefaultFill;  // the value of bytes that no data gives
    std::uint64_t max_size = kDefaultMaxImageSize;
};

// Where the data lies: from its lowest address to the end of its highest; empty() before any.
struct DataExtent {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    bool empty() const { return end == 0; }
    void add(std::uint64_t from, std::uint64_t to) {
        if (from >= to)
            return;
        begin = empty() ? from : std::min(begin, from);
        end = std::max(end, to);
    }
};

// Where the image lies: its first byte holds address `start`.
struct BinaryLayout {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::uint8_t fill = kDefaultFill;
};

// The image that holds all of `data`: from the base, or from the lowest address, to the end of
// the highest data. Throws ImageLayoutError for data below the base or an image larger than
// options.max_size; decided before anything is written.
BinaryLayout plan_binary_image(const DataExtent& data, const BinaryImageOptions& options);

// Data that gives a byte once more with another value. what() names the address and both values.
class DataConflictError : public std::runtime_error {
  public:
    DataConflictError(std::uint64_t line, std::uint64_t address, std::uint8_t now,
                      std::uint8_t before);
    std::uint64_t line;     // where the differing data stands
    std::uint64_t address;  // the first byte that differs
    std::uint8_t now;
    std::uint8_t before;
};

// Builds a binary image in `output` from data that comes in any order, in memory bounded by a
// constant and an eighth of the image's size.
//
// The image is built a window of 256 KiB at a time: data that falls in the window is gathered in
// memory, the fill between, and the window goes out in one write when data leaves it. Data that
// comes back to a window written before reads back what it needs of it. Which bytes have been
// given is kept in a GivenBytes: a byte given again is compared with the first value, and a
// difference is a DataConflictError. finish() fills the windows that no data reached, so every
// byte of the image is written, whatever the order of the data. Nothing past the end of the data
// given so far is written, so an image whose size is not known yet can grow as its data comes.
class BinaryImageWriter : public DataSink {
  public:
    // `expected` is the number of bytes that the data gives, repeats included, as a first
    // reading of the same input counted them.
    BinaryImageWriter(PositionedOutput& output, const BinaryLayout& layout, std::uint64_t expected);
    // An image from `start` whose size is not known yet: it ends where the data given so far ends
    // (size()), and takes at most `limit` bytes. Data below `start` or past the limit is an
    // InputChangedError, as for a layout of that size, before any of it is written.
    BinaryImageWriter(PositionedOutput& output, std::uint64_t start, std::uint8_t fill,
                      std::uint64_t limit);

    void data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override;
    // Writes the window still open and fills the windows no data reached. Throws
    // InputChangedError when the data did not give the expected number of bytes. Call it once,
    // last.
    void finish();

    // The address of the image's first byte.
    std::uint64_t start() const { return layout_.start; }
    // The image's size: for a growing image, up to the end of the data given so far.
    std::uint64_t size() const { return end_; }

  private:
    void reach(std::uint64_t end);
    void enter(std::uint64_t window);
    void load(std::size_t from, std::size_t to);
    void store(std::uint64_t line, std::size_t at, const std::uint8_t* bytes, std::size_t size);
    void flush();

    PositionedOutput& output_;
    BinaryLayout layout_;  // for a growing image, its size is the limit
    std::optional<std::uint64_t> expected_;
    std::uint64_t end_;        // the image's end: its size, or the end of the data so far
    std::uint64_t given_ = 0;  // bytes the data gave so far, repeats included
    GivenBytes given_bytes_;
    // How much of each window, from its start, has gone out: all of it, or, for the window where
    // the data ended when it went out, up to that end.
    std::vector<std::uint32_t> written_;
    std::vector<std::uint8_t> window_;
    bool open_ = false;  // whether window_ holds the window window_index_
    std::uint64_t window_index_ = 0;
    std::size_t loaded_begin_ = 0;  // the part of window_ that holds the image's bytes
    std::size_t loaded_end_ = 0;
};

}  // namespace kovalde
