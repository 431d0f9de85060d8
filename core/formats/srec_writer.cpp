#include "core/formats/srec_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/formats/srec_record.h"

namespace kovalde {
namespace {

// Records written between two growths of the caller's text.
constexpr std::size_t kBatchRecords = 1024;

unsigned address_size_for(std::uint32_t highest) {
    if (highest <= 0xFFFF)
        return 2;
    if (highest <= 0xFFFFFF)
        return 3;
    return 4;
}

// The type digit of a data record, and of the termination record that goes with it.
char data_type(unsigned address_size) {
    return static_cast<char>('1' + (address_size - 2));
}
char termination_type(unsigned address_size) {
    return static_cast<char>('9' - (address_size - 2));
}

// Appends room for `size` characters to `out` and returns where it starts; the caller trims
// what it does not use.
char* grow(std::string& out, std::size_t size) {
    const std::size_t old = out.size();
    out.resize(old + size);
    return &out[old];
}

void trim(std::string& out, const char* end) {
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace

SrecWriter::SrecWriter(std::uint32_t highest_address, SrecWriterOptions options)
    : options_(std::move(options)),
      address_size_(
          address_size_for(std::max(highest_address, options_.start_address.value_or(0)))),
      record_size_(std::clamp<std::size_t>(options_.record_size, 1, srec_max_data(address_size_))),
      highest_address_(highest_address) {
    if (options_.header.size() > kMaxSrecHeader)
        options_.header.resize(kMaxSrecHeader);
}

void SrecWriter::begin(std::string& out) {
    if (begun_)
        return;
    begun_ = true;
    char* at = grow(out, kMaxSrecLineText);
    at +=
        write_srec_record(at, '0', 0, reinterpret_cast<const std::uint8_t*>(options_.header.data()),
                          options_.header.size());
    trim(out, at);
}

char* SrecWriter::put_record(char* out, std::uint64_t address, const std::uint8_t* data,
                             std::size_t count) {
    ++records_;
    return out + write_srec_record(out, data_type(address_size_),
                                   static_cast<std::uint32_t>(address), data, count);
}

void SrecWriter::put_pending(std::string& out) {
    if (pending_size_ == 0)
        return;
    char* at = grow(out, kMaxSrecLineText);
    at = put_record(at, pending_address_, pending_, pending_size_);
    trim(out, at);
    pending_size_ = 0;
}

void SrecWriter::write(std::uint32_t address, const std::uint8_t* data, std::size_t size,
                       std::string& out) {
    if (size == 0)
        return;
    if (std::uint64_t{address} + size - 1 > highest_address_)
        throw std::out_of_range("S-record data above the highest address the writer was given");
    begin(out);
    if (pending_size_ > 0 && address != pending_address_ + pending_size_)
        put_pending(out);
    if (pending_size_ == 0)
        pending_address_ = address;

    // At most one record completes what was kept back, then whole records, then a short one
    // is kept back. Room is made for a batch of records at a time, so that no size in the
    // arithmetic outgrows a 32-bit size_t.
    std::uint64_t next = pending_address_ + pending_size_;
    if (pending_size_ > 0) {
        const std::size_t taken = std::min(record_size_ - pending_size_, size);
        std::memcpy(pending_ + pending_size_, data, taken);
        pending_size_ += taken;
        data += taken;
        size -= taken;
        next += taken;
        if (pending_size_ == record_size_)
            put_pending(out);
    }
    while (size >= record_size_) {
        const std::size_t batch = std::min<std::size_t>(size / record_size_, kBatchRecords);
        // 'S', type, count, address, data, checksum, CR LF: every full record's line.
        const std::size_t line = 8 + 2 * (address_size_ + record_size_);
        char* at = grow(out, batch * line);
        for (std::size_t i = 0; i < batch; ++i) {
            at = put_record(at, next, data, record_size_);
            data += record_size_;
            size -= record_size_;
            next += record_size_;
        }
        trim(out, at);
    }
    if (size > 0) {
        std::memcpy(pending_, data, size);
        pending_size_ = size;
        pending_address_ = next;
    }
}

void SrecWriter::finish(std::string& out) {
    begin(out);
    put_pending(out);
    char* at = grow(out, 2 * kMaxSrecLineText);
    if (records_ <= 0xFFFF)
        at += write_srec_record(at, '5', static_cast<std::uint32_t>(records_), nullptr, 0);
    else if (records_ <= 0xFFFFFF)
        at += write_srec_record(at, '6', static_cast<std::uint32_t>(records_), nullptr, 0);
    at += write_srec_record(at, termination_type(address_size_), options_.start_address.value_or(0),
                            nullptr, 0);
    trim(out, at);
}

}  // namespace kovalde
