#include "core/formats/hex_encoder.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/formats/hex_record.h"

namespace kovalde {
namespace {

constexpr std::uint64_t kSegmentSize = 0x10000;
constexpr std::size_t kAddressRecordText = kRecordOverhead + 2 * 2;
constexpr std::size_t kStartRecordText = kRecordOverhead + 2 * 4;

}  // namespace

HexEncoder::HexEncoder(EncoderOptions options) : options_(options), address_(options.base_address) {
    if (options_.record_size < kMinRecordSize || options_.record_size > kMaxRecordSize) {
        throw std::invalid_argument("record size out of range");
    }
}

std::size_t HexEncoder::max_text_size(std::size_t size) const {
    // Worked out in 64 bits, where nothing up to the 4 GiB that can be addressed overflows; at 32
    // bits the text of an input of 1.7 GiB already outgrows size_t.
    if (size > kAddressSpace)
        throw std::length_error("input beyond the 4 GiB address space");
    const std::uint64_t bytes = std::uint64_t{size} + pending_size_;
    // Every 64 KiB boundary may end a short record early and add an address record.
    const std::uint64_t boundaries = bytes / kSegmentSize + 2;
    const std::uint64_t records = bytes / options_.record_size + boundaries;
    const std::uint64_t text =
        2 * bytes + records * kRecordOverhead + boundaries * kAddressRecordText;
    if (text > std::numeric_limits<std::size_t>::max())
        throw std::length_error("Intel HEX text too large for memory");
    return static_cast<std::size_t>(text);
}

std::size_t HexEncoder::max_finish_size() const {
    return kAddressRecordText + kMaxRecordText + (start_address_ ? kStartRecordText : 0) +
           kRecordOverhead;
}

// Bytes from the next record to the end of its 64 KiB segment, which no record crosses.
std::size_t HexEncoder::room_in_segment() const {
    return static_cast<std::size_t>(kSegmentSize - (address_ % kSegmentSize));
}

std::size_t HexEncoder::next_record_size() const {
    return std::min<std::size_t>(options_.record_size, room_in_segment());
}

// Of `size` bytes from the next record on, how many make whole records in the current segment:
// all up to the boundary (where the last record may be cut short), or else as many whole records
// as they fill. The rest waits for more data.
std::size_t HexEncoder::whole_records_size(std::size_t size) const {
    if (size >= room_in_segment())
        return room_in_segment();
    return size - size % options_.record_size;
}

// Writes the records of `count` bytes from the next record on, all within one segment.
char* HexEncoder::put_data_records(char* out, const std::uint8_t* data, std::size_t count) {
    const auto segment = static_cast<std::uint32_t>(address_ >> 16);
    if (segment != segment_) {
        const std::uint8_t upper[2] = {static_cast<std::uint8_t>(segment >> 8),
                                       static_cast<std::uint8_t>(segment)};
        out += write_record(out, RecordType::ExtendedLinearAddress, 0, upper, 2);
        segment_ = segment;
    }
    out += write_data_records(out, static_cast<std::uint16_t>(address_), data, count,
                              options_.record_size);
    address_ += count;
    return out;
}

std::size_t HexEncoder::encode(const std::uint8_t* data, std::size_t size, char* out) {
    char* p = out;
    bytes_in_ += size;

    // Complete the record that the previous call left unfinished.
    if (pending_size_ > 0) {
        const std::size_t take = std::min(size, next_record_size() - pending_size_);
        std::copy_n(data, take, pending_ + pending_size_);
        pending_size_ += take;
        data += take;
        size -= take;
        if (pending_size_ < next_record_size()) {
            return 0;
        }
        p = put_data_records(p, pending_, pending_size_);
        pending_size_ = 0;
    }

    // Then whole records straight from the caller's data, up to a segment in one go.
    for (std::size_t count = whole_records_size(size); count > 0;
         count = whole_records_size(size)) {
        p = put_data_records(p, data, count);
        data += count;
        size -= count;
    }

    std::copy_n(data, size, pending_);
    pending_size_ = size;
    return static_cast<std::size_t>(p - out);
}

std::size_t HexEncoder::finish(char* out) {
    char* p = out;
    if (pending_size_ > 0) {
        p = put_data_records(p, pending_, pending_size_);
        pending_size_ = 0;
    }
    if (start_address_) {
        const std::uint32_t start = *start_address_;
        const std::uint8_t bytes[4] = {
            static_cast<std::uint8_t>(start >> 24), static_cast<std::uint8_t>(start >> 16),
            static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start)};
        p += write_record(p, RecordType::StartLinearAddress, 0, bytes, 4);
    }
    p += write_record(p, RecordType::EndOfFile, 0, nullptr, 0);
    return static_cast<std::size_t>(p - out);
}

std::size_t HexEncoder::move_to(std::uint32_t address, char* out) {
    if (address == address_ + pending_size_)
        return 0;
    char* p = out;
    if (pending_size_ > 0) {
        p = put_data_records(p, pending_, pending_size_);
        pending_size_ = 0;
    }
    address_ = address;
    return static_cast<std::size_t>(p - out);
}

std::string encode_hex(const std::uint8_t* data, std::size_t size, EncoderOptions options) {
    HexEncoder encoder(options);
    std::string text;
    const std::size_t room = encoder.max_text_size(size);
    if (room > text.max_size() - encoder.max_finish_size())
        throw std::length_error("Intel HEX text too large for memory");
    text.resize(room + encoder.max_finish_size());
    std::size_t length = encoder.encode(data, size, text.data());
    length += encoder.finish(text.data() + length);
    text.resize(length);
    return text;
}

}  // namespace kovalde
