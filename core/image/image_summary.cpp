/*
 * Summarizes an image handed over in pieces of rising address. Each piece feeds two CRC-32s: one
 * restarted for every contiguous range, one running over the whole extent with gaps counted as
 * fill bytes. finish() closes the last range and checks the vector table, so it comes after the
 * last data().
 */
#include "core/image/image_summary.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kovalde {
namespace {

std::uint32_t little_endian_word(const std::uint8_t* bytes) {
    // Widening before the shift keeps a high top byte out of a signed int's sign bit; bytes 78 56
    // 34 12 give 0x12345678 on any host.
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

}  // namespace

ImageSummer::ImageSummer(std::uint8_t fill, RangeCallback range)
    : on_range_(std::move(range)),
      range_crc_(make_checksum(ChecksumKind::Crc32)),
      image_crc_(make_checksum(ChecksumKind::Crc32)) {
    summary_.fill = fill;
}

void ImageSummer::data(std::uint64_t address, const std::uint8_t* bytes, std::size_t size) {
    if (size == 0)
        return;
    if (summary_.extent.empty()) {
        summary_.lpc.address = static_cast<std::uint32_t>(address);
    } else if (address != summary_.extent.end) {
        end_range();
        // Pieces must not go back or overlap: an address below the extent's end would wrap this
        // unsigned difference into a huge gap.
        add_fill(address - summary_.extent.end);
    }
    if (range_.size == 0)
        range_.first = static_cast<std::uint32_t>(address);
    // The vector table is the first 32 bytes from the lowest address, all of them given.
    if (table_given_ < table_.size() &&
        address == std::uint64_t{summary_.lpc.address} + table_given_) {
        // Pieces of 20 and 20 bytes copy 20, then 12. A gap inside the table leaves it short for
        // good.
        const std::size_t count = std::min(size, table_.size() - table_given_);
        std::copy(bytes, bytes + count, table_.begin() + static_cast<std::ptrdiff_t>(table_given_));
        table_given_ += count;
    }
    range_.size += size;
    range_crc_->update(bytes, size);
    image_crc_->update(bytes, size);
    summary_.given += size;
    summary_.extent.add(address, address + size);
}

void ImageSummer::end_range() {
    if (range_.size == 0)
        return;
    ++summary_.ranges;
    range_.crc32 = range_crc_->value();
    if (on_range_)
        on_range_(range_);
    // Size 0 marks that no range is open.
    range_ = RangeSummary{};
    range_crc_ = make_checksum(ChecksumKind::Crc32);
}

void ImageSummer::add_fill(std::uint64_t count) {
    // The buffer stops at 64 KiB, so a gap of 150000 bytes goes in as 65536, 65536 and 18928.
    const std::vector<std::uint8_t> fill(
        static_cast<std::size_t>(std::min<std::uint64_t>(count, 64 * 1024)), summary_.fill);
    while (count > 0) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(count, fill.size()));
        image_crc_->update(fill.data(), part);
        count -= part;
    }
}

ImageSummary ImageSummer::finish() {
    end_range();
    summary_.crc32 = image_crc_->value();
    LpcCheck& lpc = summary_.lpc;
    // A table not given in full leaves the state untouched.
    if (table_given_ == table_.size()) {
        lpc.sum = 0;
        for (std::size_t i = 0; i < lpc.words.size(); ++i) {
            lpc.words[i] = little_endian_word(table_.data() + 4 * i);
            lpc.sum += lpc.words[i];
        }
        lpc.state = lpc.sum == 0 ? LpcCheck::State::Valid : LpcCheck::State::Invalid;
    }
    return summary_;
}

}  // namespace kovalde
