/*
 * Lays out a binary image and fills it from records in whatever order they come.
 * plan_binary_image() fixes start and size from the addresses of a first reading, and the writer
 * turns each address into an output offset by subtracting start. data() splits a record into parts
 * given once, which go through the buffer, and parts given repeatedly, which go straight to the
 * output and are compared there. finish() must come last: it writes out the buffer, checks the
 * number of addresses placed and then fills the gaps.
 */
#include "core/binary_image.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/hex_number.h"

namespace kovalde {
namespace {

constexpr std::size_t kBufferSize = std::size_t{256} << 10;
constexpr std::size_t kCompareSize = 256;

std::string address_text(std::uint64_t address) {
    return "0x" + hex_number(address, 8);
}

std::string size_text(std::uint64_t size) {
    // Only whole multiples are shortened: 67108864 gives "64 MiB", one byte more gives "67108865
    // bytes".
    if (size % (1 << 20) == 0)
        return std::to_string(size >> 20) + " MiB";
    return std::to_string(size) + " bytes";
}

}  // namespace

BinaryLayout plan_binary_image(const AddressRanges& written, const BinaryImageOptions& options) {
    BinaryLayout layout;
    layout.fill = options.fill;
    // Without data the image is empty, and neither the base nor the size limit can be violated.
    if (written.empty()) {
        layout.start = options.base.value_or(0);
        return layout;
    }
    if (options.base && written.lowest() < *options.base)
        throw ImageLayoutError("data at " + address_text(written.lowest()) +
                               " lies below the base address " + address_text(*options.base));
    layout.start = options.base.value_or(static_cast<std::uint32_t>(written.lowest()));
    // Counted from the base, not from the first data: a base of 0x08000000 and data from
    // 0x08000100 up to 0x08000200 give 0x200 bytes, the first 0x100 of them fill.
    layout.size = written.end_address() - layout.start;
    if (layout.size > options.max_size)
        throw ImageLayoutError("the image from " + address_text(layout.start) + " to " +
                               address_text(written.end_address() - 1) + " would take " +
                               size_text(layout.size) + ", more than the limit of " +
                               size_text(options.max_size));
    return layout;
}

// The buffer is no larger than the image. It is empty only for an image of size 0, which has no
// gaps; fill_gap() could not advance with an empty buffer.
BinaryImageWriter::BinaryImageWriter(PositionedOutput& output, const BinaryLayout& layout,
                                     const AddressRanges& written, const AddressRanges& overlaps)
    : output_(output),
      layout_(layout),
      written_(written),
      overlaps_(overlaps),
      buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, layout.size))) {}

void BinaryImageWriter::data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
                             std::size_t size) {
    // Widened to 64 bits first, so that a record reaching the top of the 32-bit range ends at
    // 0x100000000 instead of wrapping to 0.
    const std::uint64_t begin = address;
    const std::uint64_t end = begin + size;
    if (begin < layout_.start || end > layout_.start + layout_.size)
        throw InputChangedError("data at " + address_text(begin) +
                                " that the first reading did not have");
    if (overlaps_.empty()) {
        place(begin, bytes, size);
        return;
    }
    // at is where the part not yet handled begins. For a record from 0x100 to 0x120 and an overlap
    // from 0x108 to 0x110, place() gets the first 8 bytes, place_overlapping() the next 8, and
    // place() the last 16.
    std::uint64_t at = begin;
    overlaps_.for_each_within(begin, end, [&](std::uint64_t lo, std::uint64_t hi) {
        if (at < lo)
            place(at, bytes + (at - begin), static_cast<std::size_t>(lo - at));
        place_overlapping(line, lo, bytes + (lo - begin), static_cast<std::size_t>(hi - lo));
        at = hi;
    });
    if (at < end)
        place(at, bytes + (at - begin), static_cast<std::size_t>(end - at));
}

// Bytes that no other data gives: into the buffer, or straight out when it cannot join them.
void BinaryImageWriter::place(std::uint64_t address, const std::uint8_t* bytes, std::size_t size) {
    placed_ += size;
    // Joins only bytes that continue the buffered run and fit whole; anything else starts a new
    // run after a flush.
    if (buffered_ > 0 && address == buffer_address_ + buffered_ &&
        size <= buffer_.size() - buffered_) {
        std::memcpy(buffer_.data() + buffered_, bytes, size);
        buffered_ += size;
        return;
    }
    flush();
    // A part that would fill the buffer by itself gains nothing from a copy. The flush before it
    // has left the buffer empty.
    if (size >= buffer_.size()) {
        output_.write_at(address - layout_.start, bytes, size);
        return;
    }
    buffer_address_ = address;
    std::memcpy(buffer_.data(), bytes, size);
    buffered_ = size;
}

// Bytes that other data gives too: compared where earlier data gave them, written where not yet.
// These go straight to the output, never through the buffer, so that later reads find them.
void BinaryImageWriter::place_overlapping(std::uint64_t line, std::uint64_t address,
                                          const std::uint8_t* bytes, std::size_t size) {
    const std::uint64_t end = address + size;
    // Parts seen for the first time are only noted here and written after all comparisons, so a
    // conflict throws before anything of this part is written.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> fresh;
    std::uint64_t at = address;

    // upper_bound() finds the first part that starts after address; the one before it may still
    // reach past address and must be compared too.
    auto it = placed_overlaps_.upper_bound(address);
    if (it != placed_overlaps_.begin() && std::prev(it)->second.end > address)
        --it;
    for (; it != placed_overlaps_.end() && it->first < end; ++it) {
        const std::uint64_t lo = std::max(address, it->first);
        const std::uint64_t hi = std::min(end, it->second.end);
        if (at < lo)
            fresh.emplace_back(at, lo);
        // Compared in small blocks, so the stack array stays the same size however long the
        // overlap is.
        for (std::uint64_t from = lo; from < hi; from += kCompareSize) {
            std::uint8_t old[kCompareSize];
            const auto count =
                static_cast<std::size_t>(std::min<std::uint64_t>(kCompareSize, hi - from));
            output_.read_at(from - layout_.start, old, count);
            const std::uint8_t* now = bytes + (from - address);
            const auto differ = std::mismatch(old, old + count, now);
            if (differ.first != old + count) {
                // The block's address plus the offset of the first difference: a block from 0x100
                // that differs at its sixth byte names 0x105.
                const auto where = from + static_cast<std::uint64_t>(differ.first - old);
                throw HexReadError(line, "data at " + address_text(where) + " is " +
                                             hex_number(*differ.second, 2) + ", but line " +
                                             std::to_string(it->second.line) + " gave it " +
                                             hex_number(*differ.first, 2));
            }
        }
        at = hi;
    }
    if (at < end)
        fresh.emplace_back(at, end);

    for (const auto& [lo, hi] : fresh) {
        const auto count = static_cast<std::size_t>(hi - lo);
        output_.write_at(lo - layout_.start, bytes + (lo - address), count);
        // Only fresh parts are entered, so the entries stay disjoint and keep the line that first
        // gave the bytes. A third record is thus compared with the first one, and placed_ counts
        // an address in an overlap once.
        placed_overlaps_.emplace(lo, Placed{hi, line});
        placed_ += count;
    }
}

void BinaryImageWriter::flush() {
    if (buffered_ == 0)
        return;
    output_.write_at(buffer_address_ - layout_.start, buffer_.data(), buffered_);
    buffered_ = 0;
}

void BinaryImageWriter::finish() {
    flush();
    // covered() also counts each address once, so the two totals can be compared. This comes
    // before the gaps are filled, as fill is not counted.
    if (placed_ != written_.covered())
        throw InputChangedError("the data covers " + std::to_string(placed_) +
                                " bytes, the first reading " + std::to_string(written_.covered()));

    // The buffer, empty now, holds the fill.
    std::fill(buffer_.begin(), buffer_.end(), layout_.fill);
    // Writes the fill in pieces of at most one buffer: a gap of 600 KiB with a 256 KiB buffer
    // takes writes of 256, 256 and 88 KiB.
    const auto fill_gap = [&](std::uint64_t from, std::uint64_t to) {
        while (from < to) {
            const auto count =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), to - from));
            output_.write_at(from - layout_.start, buffer_.data(), count);
            from += count;
        }
    };
    // Starting at the image's start, not at the first range, also fills the space between a base
    // and the lowest data.
    std::uint64_t at = layout_.start;
    for (const auto& [begin, end] : written_) {
        fill_gap(at, begin);
        at = end;
    }
    fill_gap(at, layout_.start + layout_.size);
}

}  // namespace kovalde
