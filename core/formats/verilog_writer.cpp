/*
 * Works on runs of bytes and only turns to words when it writes the address line or lays out a
 * line. write() completes the line kept in pending_, puts out whole lines from the caller's data
 * and keeps the remainder; put_line() alone decides byte order and spacing. Lines of 16 bytes
 * never split a word of 1, 2, 4 or 8 bytes, because a run has to start at a word.
 */
#include "core/formats/verilog_writer.h"

#include <algorithm>
#include <cstring>

namespace kovalde {
namespace {

constexpr std::size_t kLineBytes = 16;
constexpr char kDigits[] = "0123456789ABCDEF";

void put_byte(std::string& out, std::uint8_t byte) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
}

}  // namespace

VerilogWriter::VerilogWriter(unsigned width, bool little_endian)
    : width_(width), little_endian_(little_endian && width > 1) {}

void VerilogWriter::put_line(std::string& out, const std::uint8_t* data, std::size_t size) const {
    if (little_endian_) {
        for (std::size_t word = 0; word < size; word += width_) {
            if (word > 0)
                out.push_back(' ');
            // A run may end inside a word: with a width of 4, the bytes 01 02 03 04 05 06 become
            // "04030201 0605".
            const std::size_t end = std::min<std::size_t>(word + width_, size);
            for (std::size_t i = end; i > word; --i)
                put_byte(out, data[i - 1]);
        }
        out += "\r\n";
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        put_byte(out, data[i]);
        // With a width of 4 the same six bytes become "01020304 0506" here, and a full line ends
        // in a space before its CR LF.
        if (width_ == 1 ? i + 1 < size : (i + 1) % width_ == 0)
            out.push_back(' ');
    }
    out += "\r\n";
}

void VerilogWriter::put_pending(std::string& out) {
    if (pending_size_ == 0)
        return;
    put_line(out, pending_, pending_size_);
    pending_address_ += pending_size_;
    pending_size_ = 0;
}

void VerilogWriter::write(std::uint32_t address, const std::uint8_t* data, std::size_t size,
                          std::string& out) {
    if (size == 0)
        return;
    if (!in_run_ || address != pending_address_ + pending_size_) {
        put_pending(out);
        // When this throws, the old run's last line is already in `out`, but nothing of the new
        // run is.
        if (address % width_ != 0)
            throw MisalignedRun(address);
        // Byte address 1000 (hex) with a width of 4 gives "@00000400".
        const std::uint32_t word = address / width_;
        out.push_back('@');
        for (int shift = 24; shift >= 0; shift -= 8)
            put_byte(out, static_cast<std::uint8_t>(word >> shift));
        out += "\r\n";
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
    // An upper bound: a full line takes 49 characters with a width of 1 and fewer with wider
    // words.
    out.reserve(out.size() + size / kLineBytes * (3 * kLineBytes + 2));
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

void VerilogWriter::finish(std::string& out) {
    put_pending(out);
}

}  // namespace kovalde
