/*
 * Plans where a binary image lies and builds it from data that comes in any order.
 * plan_binary_image settles start and size before a writer exists. BinaryImageWriter::data splits
 * each piece at window borders and passes it through reach, enter and store; flush sends the
 * window out, and finish fills what is left. Offsets inside the writer count from layout_.start,
 * not from address 0. The end, the bit map and written_ must cover a piece before it is stored,
 * which is why reach comes first.
 */
#include "core/image/binary_image.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/formats/hex_number.h"

namespace kovalde {
namespace {

constexpr std::size_t kWindowSize = std::size_t{256} << 10;

std::string address_text(std::uint64_t address) {
    return "0x" + hex_number(address, 8);
}

std::string size_text(std::uint64_t size) {
    // Only whole mebibytes are shortened, so no size is rounded: 67108864 gives "64 MiB", 67108865
    // gives "67108865 bytes".
    if (size % (1 << 20) == 0)
        return std::to_string(size >> 20) + " MiB";
    return std::to_string(size) + " bytes";
}

}  // namespace

BinaryLayout plan_binary_image(const DataExtent& data, const BinaryImageOptions& options) {
    BinaryLayout layout;
    layout.fill = options.fill;
    // No data is no error, even with a base: the image then has size 0 and starts at the base, or
    // at 0.
    if (data.empty()) {
        layout.start = options.base.value_or(0);
        return layout;
    }
    // Checked before the subtraction below, which is unsigned and would wrap to a huge size for
    // data under the base.
    if (options.base && data.begin < *options.base)
        throw ImageLayoutError(ImageLayoutError::Problem::BelowBase,
                               "data at " + address_text(data.begin) +
                                   " lies below the base address " + address_text(*options.base));
    layout.start = options.base.value_or(static_cast<std::uint32_t>(data.begin));
    // Counted from the start, not from the lowest data: data in [0x100, 0x180) with base 0x80
    // takes 0x100 bytes, the first 0x80 of them fill.
    layout.size = data.end - layout.start;
    if (layout.size > options.max_size)
        throw ImageLayoutError(ImageLayoutError::Problem::TooLarge,
                               "the image from " + address_text(layout.start) + " to " +
                                   address_text(data.end - 1) + " would take " +
                                   size_text(layout.size) + ", more than the limit of " +
                                   size_text(options.max_size));
    return layout;
}

DataConflictError::DataConflictError(std::uint64_t line, std::uint64_t address, std::uint8_t now,
                                     std::uint8_t before)
    : std::runtime_error("data at " + address_text(address) + " is " + hex_number(now, 2) +
                         ", but earlier data gave it " + hex_number(before, 2)),
      line(line),
      address(address),
      now(now),
      before(before) {}

// With the size known, end_ is the full size from the beginning, so reach has nothing to do.
// written_ gets one entry for each window, rounded up: 300 KiB need two. The buffer is smaller
// than a window when the whole image is.
BinaryImageWriter::BinaryImageWriter(PositionedOutput& output, const BinaryLayout& layout,
                                     std::uint64_t expected)
    : output_(output),
      layout_(layout),
      expected_(expected),
      end_(layout.size),
      given_bytes_(layout.size),
      written_(static_cast<std::size_t>((layout.size + kWindowSize - 1) / kWindowSize)),
      window_(static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, layout.size))) {}

// Without an expected count, finish skips its comparison. written_ starts empty and grows in
// reach, while layout_.size holds the limit that data checks against.
BinaryImageWriter::BinaryImageWriter(PositionedOutput& output, std::uint64_t start,
                                     std::uint8_t fill, std::uint64_t limit)
    : output_(output),
      layout_{start, limit, fill},
      end_(0),
      given_bytes_(0),
      window_(static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, limit))) {}

void BinaryImageWriter::data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
                             std::size_t size) {
    const std::uint64_t begin = address;
    // Computed in 64 bits, so data that ends at the top of the 32-bit address space does not wrap.
    if (begin < layout_.start || begin + size > layout_.start + layout_.size)
        throw InputChangedError("data at " + address_text(begin) +
                                " that the first reading did not have");
    given_ += size;
    std::uint64_t offset = begin - layout_.start;
    reach(offset + size);
    while (size > 0) {
        // A piece that crosses a border is stored in parts: 32 bytes at offset 262134 put 10 in
        // window 0 and 22 at the start of window 1.
        const std::uint64_t window = offset / kWindowSize;
        const auto at = static_cast<std::size_t>(offset % kWindowSize);
        const std::size_t count = std::min(size, kWindowSize - at);
        if (!open_ || window != window_index_)
            enter(window);
        store(line, at, bytes, count);
        offset += count;
        bytes += count;
        size -= count;
    }
}

// Moves the image's end to `end` when the data reaches past it.
void BinaryImageWriter::reach(std::uint64_t end) {
    if (end <= end_)
        return;
    end_ = end;
    given_bytes_.grow(end);
    written_.resize(static_cast<std::size_t>((end + kWindowSize - 1) / kWindowSize));
}

// Makes `window` the one that data goes into. What of it has gone out before stays out of memory
// until data asks for it; the rest is fill until data comes.
void BinaryImageWriter::enter(std::uint64_t window) {
    // Must come before window_index_ changes, since flush takes the place of the old window from
    // it.
    flush();
    window_index_ = window;
    open_ = true;
    const auto size = static_cast<std::size_t>(
        std::min<std::uint64_t>(kWindowSize, layout_.size - window * kWindowSize));
    // Bytes below `written` still hold the former window's contents and are therefore left out of
    // the loaded part. For a window that went out whole, the loaded part is empty.
    const std::size_t written = written_[static_cast<std::size_t>(window)];
    std::fill(window_.begin() + static_cast<std::ptrdiff_t>(written),
              window_.begin() + static_cast<std::ptrdiff_t>(size), layout_.fill);
    loaded_begin_ = written;
    loaded_end_ = size;
}

// Reads back [from, to) of a window written before, joined to the part already in memory.
void BinaryImageWriter::load(std::size_t from, std::size_t to) {
    const std::uint64_t window_offset = window_index_ * kWindowSize;
    const auto read = [&](std::size_t lo, std::size_t hi) {
        if (lo < hi)
            output_.read_at(window_offset + lo, window_.data() + lo, hi - lo);
    };
    // Nothing is loaded yet, so just the asked part is read and becomes the loaded one.
    if (loaded_begin_ == loaded_end_) {
        read(from, to);
        loaded_begin_ = from;
        loaded_end_ = to;
        return;
    }
    // The loaded part must stay one unbroken range, so the gap is read too: with [100, 200)
    // loaded, asking for [20, 30) reads [20, 100).
    if (from < loaded_begin_) {
        read(from, loaded_begin_);
        loaded_begin_ = from;
    }
    if (to > loaded_end_) {
        read(loaded_end_, to);
        loaded_end_ = to;
    }
}

// Puts `size` bytes at `at` in the open window, comparing those given before with what they were.
void BinaryImageWriter::store(std::uint64_t line, std::size_t at, const std::uint8_t* bytes,
                              std::size_t size) {
    // Comes before the comparison, which reads the earlier values from window_.
    if (at < loaded_begin_ || at + size > loaded_end_)
        load(at, at + size);
    const std::uint64_t offset = window_index_ * kWindowSize + at;
    // lo and hi are offsets in the image; they are turned into places in the window and in `bytes`
    // before comparing. Bytes given for the first time are not compared, as the window holds only
    // fill there.
    given_bytes_.mark(offset, offset + size, [&](std::uint64_t lo, std::uint64_t hi) {
        const std::uint8_t* before = window_.data() + (lo - window_index_ * kWindowSize);
        const std::uint8_t* now = bytes + (lo - offset);
        const auto differ = std::mismatch(now, now + (hi - lo), before);
        if (differ.first != now + (hi - lo))
            throw DataConflictError(
                line, layout_.start + lo + static_cast<std::uint64_t>(differ.first - now),
                *differ.first, *differ.second);
    });
    std::memcpy(window_.data() + at, bytes, size);
}

// Writes what the open window holds, up to the image's end as it is now.
void BinaryImageWriter::flush() {
    if (!open_)
        return;
    open_ = false;
    const std::uint64_t window_offset = window_index_ * kWindowSize;
    // A growing image may end inside the window. Fill past that end is not written, and enter lays
    // it down again if the window comes back.
    const auto end =
        static_cast<std::size_t>(std::min<std::uint64_t>(loaded_end_, end_ - window_offset));
    if (loaded_begin_ < end)
        output_.write_at(window_offset + loaded_begin_, window_.data() + loaded_begin_,
                         end - loaded_begin_);
    std::uint32_t& written = written_[static_cast<std::size_t>(window_index_)];
    // The maximum matters for a window that was read back in part: after a whole window went out,
    // reloading and flushing [100, 200) must not lower its mark to 200.
    written = std::max(written, static_cast<std::uint32_t>(end));
}

// Flushes first, because the buffer of the open window is then reused as a block of fill.
void BinaryImageWriter::finish() {
    flush();
    if (expected_ && given_ != *expected_)
        throw InputChangedError("the data gives " + std::to_string(given_) +
                                " bytes, the first reading " + std::to_string(*expected_));
    std::fill(window_.begin(), window_.end(), layout_.fill);
    // Each window lacks at most a tail, from its mark to the window's or the image's end. This
    // also covers a window that went out while the image ended inside it and that data did not
    // enter again.
    for (std::size_t window = 0; window < written_.size(); ++window) {
        const std::uint64_t offset = std::uint64_t{window} * kWindowSize;
        const std::size_t from = written_[window];
        const auto to =
            static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, end_ - offset));
        if (from < to)
            output_.write_at(offset + from, window_.data() + from, to - from);
    }
}

}  // namespace kovalde
