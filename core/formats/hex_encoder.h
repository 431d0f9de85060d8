#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kovalde {

inline constexpr unsigned kDefaultRecordSize = 32;
inline constexpr unsigned kMinRecordSize = 1;
inline constexpr unsigned kMaxRecordSize = 255;
// Intel HEX with extended linear address records reaches 32 bits of address.
inline constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

struct EncoderOptions {
    unsigned record_size =
        kDefaultRecordSize;          // data bytes per record, kMinRecordSize..kMaxRecordSize
    std::uint32_t base_address = 0;  // address of the first input byte
};

// Turns a stream of bytes into Intel HEX text, piece by piece, so that an input of any size is
// encoded in constant memory.
//
// Records hold record_size bytes each, cut from the start of the input, except that no record
// crosses a 64 KiB boundary and the last one holds what remains. Before the first data record of
// each 64 KiB segment other than segment 0 comes an extended linear address record (type 04), so an
// image of at most 64 KiB at base 0 is plain data records and the end record. (After move_to(),
// one comes wherever the segment changes.)
//
// The caller keeps base_address + total input within kAddressSpace.
class HexEncoder {
  public:
    explicit HexEncoder(EncoderOptions options = {});

    // The most text that encode() writes for `size` more input bytes. Throws std::length_error
    // for a size beyond the address space, or a text that no buffer in memory could hold.
    std::size_t max_text_size(std::size_t size) const;
    // The most text that finish() writes.
    std::size_t max_finish_size() const;

    // Encodes `size` more bytes of the image into `out`, which has room for max_text_size(size)
    // characters, and returns the number written. A record that the data leaves incomplete is
    // kept back until more data or finish() completes it.
    std::size_t encode(const std::uint8_t* data, std::size_t size, char* out);

    // Writes the record kept back, if any, then the start address record if one was set, then the
    // end record. Call it once, last.
    std::size_t finish(char* out);

    // Ends the current run of bytes and goes on from `address`, for images with gaps: writes the
    // record kept back, if any, into `out` (room for max_finish_size() characters) and returns the
    // number of characters written. Moving to where the bytes would go on anyway changes nothing.
    // The caller keeps each run within kAddressSpace.
    std::size_t move_to(std::uint32_t address, char* out);

    // Has finish() write a start linear address record (type 05) before the end record.
    void set_start_address(std::uint32_t address) { start_address_ = address; }

    // Bytes passed to encode() so far.
    std::uint64_t bytes_encoded() const { return bytes_in_; }

  private:
    std::size_t room_in_segment() const;
    std::size_t next_record_size() const;
    std::size_t whole_records_size(std::size_t size) const;
    char* put_data_records(char* out, const std::uint8_t* data, std::size_t count);

    EncoderOptions options_;
    std::uint64_t address_;  // address of the next record to write
    std::uint64_t bytes_in_ = 0;
    std::uint32_t segment_ = 0;       // upper 16 bits that the reader currently applies
    std::uint8_t pending_[256] = {};  // a record not yet complete
    std::size_t pending_size_ = 0;
    std::optional<std::uint32_t> start_address_;
};

// The whole Intel HEX text of an image held in memory; std::length_error where it could not be.
std::string encode_hex(const std::uint8_t* data, std::size_t size, EncoderOptions options = {});

}  // namespace kovalde
