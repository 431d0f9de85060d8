#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/formats/positioned_output.h"
#include "core/image/binary_image.h"
#include "core/image/given_bytes.h"

namespace kovalde {

// The end of the 32-bit address space: no byte lies at or past it.
inline constexpr std::uint64_t kAddressSpaceEnd = std::uint64_t{1} << 32;

// Data that gives a byte of the image once more with another value. what() names the address and
// both values; `earlier` is the source whose put gave the byte first (it may be `source` itself).
class ImageConflictError : public std::runtime_error {
  public:
    ImageConflictError(std::uint64_t address, std::uint8_t now, std::size_t source,
                       std::uint8_t before, std::size_t earlier);
    std::uint64_t address;
    std::uint8_t now;
    std::size_t source;
    std::uint8_t before;
    std::size_t earlier;
};

// An image anywhere in the 32-bit address space, built from data that comes in any order, held in
// a scratch output (a temporary file) so that memory stays flat whatever its size.
//
// The scratch output holds windows of 256 KiB, each made the first time data falls in it, in the
// order they are made: a table maps a window of the address space to its place there. So a
// bootloader at 0 and an application at 0x08000000 cost two windows, not the space between. One
// window is kept in memory at a time and written back whole when another is needed. Which bytes
// are given is kept in a GivenBytes.
//
// Every put says its source (the index of an input, say). A window that two sources reach gets a
// second window in the scratch output, of one 16-bit source index per byte, so that a conflict
// names the source that gave the byte first however the sources' data interleave.
class ImageStore {
  public:
    using Source = std::uint16_t;
    static constexpr std::size_t kMaxSources = std::numeric_limits<Source>::max();
    static constexpr std::size_t kWindowSize = std::size_t{256} << 10;

    // `scratch` starts empty and outlives the store.
    explicit ImageStore(PositionedOutput& scratch);

    // Gives `size` bytes from `address` on. A byte given before must keep its value: else throws
    // ImageConflictError, with the first differing byte of this put. The data must end by
    // kAddressSpaceEnd, and `source` be below kMaxSources (std::out_of_range). Puts come before
    // any fill() or overwrite(): those are not remembered as any source's.
    void put(std::uint64_t address, const std::uint8_t* bytes, std::size_t size,
             std::size_t source);
    // Gives every byte of [begin, end) that no data gave, as `value`.
    void fill(std::uint64_t begin, std::uint64_t end, std::uint8_t value);
    // Sets `size` bytes from `address` on, given before or not (a checksum written in).
    void overwrite(std::uint64_t address, const std::uint8_t* bytes, std::size_t size);
    // Forgets every byte outside [begin, end).
    void keep_only(std::uint64_t begin, std::uint64_t end);

    // Copies [address, address + size) into `buffer`, each byte not given as `fill`.
    void read(std::uint64_t address, std::uint8_t* buffer, std::size_t size, std::uint8_t fill);
    // Calls run(lo, hi) for each longest run of given bytes, in address order.
    template <typename Run>
    void for_each_run(Run&& run) const {
        given_.for_each_run(0, kAddressSpaceEnd, run);
    }
    // Calls piece(address, bytes, size) for the given bytes in address order, in pieces of at
    // most one window. `bytes` is valid until the next call of any member.
    template <typename Piece>
    void for_each_piece(Piece&& piece);

    // The first byte of [begin, end) that is not given, or `end` when all are.
    std::uint64_t first_missing(std::uint64_t begin, std::uint64_t end) const;
    // From the lowest given byte to the end of the highest; empty() when none is given.
    DataExtent extent() const;

  private:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::size_t kWindows =
        static_cast<std::size_t>(kAddressSpaceEnd / kWindowSize);

    struct Window {
        std::uint32_t slot = kNone;          // where its bytes lie in the scratch output
        std::uint32_t owners_slot = kNone;   // its sources, once a second one reached it
        std::uint32_t first_source = kNone;  // the source that reached it first
    };

    // One window's bytes in memory, or its sources'.
    template <typename T>
    struct Cached {
        std::vector<T> values;
        std::size_t window = kWindows;  // none
        std::uint32_t slot = kNone;
        bool dirty = false;
    };

    // The window's bytes in memory, made in the scratch output if `make` (else nullptr when it
    // was never made).
    std::uint8_t* bytes_of(std::size_t window, bool make);
    Source* owners_of(std::size_t window, std::uint32_t source);
    template <typename T>
    T* load(Cached<T>& cached, std::size_t window, std::uint32_t slot, bool fresh);
    template <typename T>
    void write_back(Cached<T>& cached);
    std::uint32_t new_slots(std::uint32_t count);
    void put_in_window(std::uint64_t address, const std::uint8_t* bytes, std::size_t size,
                       std::uint32_t source);

    PositionedOutput& scratch_;
    std::vector<Window> windows_;
    GivenBytes given_;
    std::uint32_t slots_ = 0;  // slots of kWindowSize bytes the scratch output holds
    Cached<std::uint8_t> data_;
    Cached<Source> owners_;
};

template <typename Piece>
void ImageStore::for_each_piece(Piece&& piece) {
    given_.for_each_run(0, kAddressSpaceEnd, [&](std::uint64_t lo, std::uint64_t hi) {
        while (lo < hi) {
            const auto window = static_cast<std::size_t>(lo / kWindowSize);
            const std::uint64_t window_start = std::uint64_t{window} * kWindowSize;
            const std::uint64_t stop = std::min(hi, window_start + kWindowSize);
            const std::uint8_t* bytes = bytes_of(window, false);
            piece(lo, bytes + (lo - window_start), static_cast<std::size_t>(stop - lo));
            lo = stop;
        }
    });
}

}  // namespace kovalde
