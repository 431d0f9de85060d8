#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kovalde {

// The longest header the writer writes, as objcopy cuts it (a record would hold 252 bytes).
inline constexpr std::size_t kMaxSrecHeader = 40;

struct SrecWriterOptions {
    // Data bytes per record; 16 is objcopy's default. A record has room for 252 data
    // bytes with 16-bit addresses, 251 with 24-bit and 250 with 32-bit ones; a larger size is
    // cut to that, as objcopy cuts its --srec-len, and 0 is taken as 1.
    unsigned record_size = 16;
    // The text of the header record (S0), cut to kMaxSrecHeader characters. objcopy writes the
    // output's file name there, as it was given and cut the same way.
    std::string header;
    // The address of the termination record; without one it holds 0, as objcopy writes it.
    std::optional<std::uint32_t> start_address;
};

// Turns data at addresses into Motorola S-record text as it comes, in constant memory.
//
// All data records have one address size, the smallest that holds the highest address the writer
// will be given: S1 (16 bits) up to FFFF, S2 (24 bits) up to FFFFFF, S3 above, as objcopy chooses.
// The start address counts as well: objcopy cuts one that does not fit, and loses it. The text is
// an S0 header record, the data records, a count record (S5 for up to FFFF data records, S6 for up
// to FFFFFF; none beyond) and the termination record that goes with the data records (S9, S8 or
// S7). Records hold record_size bytes each, cut from the start of each run of neighbouring
// addresses; the last one of a run holds what remains.
//
// Lines end in CR LF, as objcopy writes them (srec_cat writes LF alone; both read either).
//
// The text is appended to a string of the caller's, a whole call's worth at a time, for the
// caller to write out and clear when it likes.
class SrecWriter {
  public:
    // `highest_address` is the address of the highest byte that write() will be given.
    explicit SrecWriter(std::uint32_t highest_address, SrecWriterOptions options = {});

    // Appends the records of `size` bytes at `address` on to `out`, and the header record first
    // if nothing came before. A record that the data leaves short is kept back until the next
    // call goes on from where these bytes end, or until a call elsewhere or finish() ends it.
    // Throws std::out_of_range for a byte above the highest address.
    void write(std::uint32_t address, const std::uint8_t* data, std::size_t size, std::string& out);

    // Appends the record kept back, if any, the count record and the termination record (and the
    // header record if nothing came before). Call it once, last.
    void finish(std::string& out);

    // 2, 3 or 4: the bytes of address in every data record.
    unsigned address_size() const { return address_size_; }
    // Data bytes per record, after the cut to what a record holds.
    std::size_t record_size() const { return record_size_; }

  private:
    void begin(std::string& out);
    char* put_record(char* out, std::uint64_t address, const std::uint8_t* data, std::size_t count);
    void put_pending(std::string& out);

    SrecWriterOptions options_;
    unsigned address_size_;
    std::size_t record_size_;
    std::uint32_t highest_address_;
    bool begun_ = false;
    std::uint64_t records_ = 0;          // data records written
    std::uint64_t pending_address_ = 0;  // address of the record kept back
    std::uint8_t pending_[256] = {};
    std::size_t pending_size_ = 0;
};

}  // namespace kovalde
