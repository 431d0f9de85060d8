/*
 * Cuts each run into lines of 16 bytes whatever the sizes of the calls. write() first fills up the
 * line kept in pending_, then writes whole lines straight from the caller's data, and keeps the
 * rest for the next call or finish().
 */
#include "core/formats/ti_txt_writer.h"

#include <algorithm>
#include <cstring>

namespace kovalde {
namespace {

constexpr std::size_t kLineBytes = 16;
constexpr char kDigits[] = "0123456789ABCDEF";

void put_line(std::string& out, const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0)
            out.push_back(' ');
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0xF]);
    }
    out.push_back('\n');
}

void put_address(std::string& out, std::uint32_t address) {
    const int digits = address <= 0xFFFF ? 4 : address <= 0xFFFFFF ? 6 : 8;
    out.push_back('@');
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out.push_back(kDigits[(address >> shift) & 0xF]);
    out.push_back('\n');
}

}  // namespace

// Keeps pending_address_ + pending_size_ equal to the address that would continue the run, both
// before and after the line goes out.
void TiTxtWriter::put_pending(std::string& out) {
    if (pending_size_ == 0)
        return;
    put_line(out, pending_, pending_size_);
    pending_address_ += pending_size_;
    pending_size_ = 0;
}

void TiTxtWriter::write(std::uint32_t address, const std::uint8_t* data, std::size_t size,
                        std::string& out) {
    if (size == 0)
        return;
    // in_run_ makes a first write at address 0 get its @ line, though it equals the initial 0 + 0.
    // The old run's line must go out before the new address.
    if (!in_run_ || address != pending_address_ + pending_size_) {
        put_pending(out);
        put_address(out, address);
        pending_address_ = address;
        in_run_ = true;
    }
    if (pending_size_ > 0) {
        const std::size_t taken = std::min(kLineBytes - pending_size_, size);
        std::memcpy(pending_ + pending_size_, data, taken);
        pending_size_ += taken;
        data += taken;
        size -= taken;
        if (pending_size_ == kLineBytes)
            put_pending(out);
    }
    // Sixteen bytes take 48 characters: 32 digits, 15 spaces and the LF.
    out.reserve(out.size() + size / kLineBytes * 3 * kLineBytes);
    while (size >= kLineBytes) {
        put_line(out, data, kLineBytes);
        pending_address_ += kLineBytes;
        data += kLineBytes;
        size -= kLineBytes;
    }
    if (size > 0) {
        std::memcpy(pending_, data, size);
        pending_size_ = size;
    }
}

void TiTxtWriter::finish(std::string& out) {
    put_pending(out);
    out += "q\n";
}

}  // namespace kovalde
