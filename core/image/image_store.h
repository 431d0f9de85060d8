#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "core/formats/positioned_output.h"
#include "core/image/binary_image.h"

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

// Records of one kind kept in a scratch output, the most recently used of them in memory: at most
// `capacity`, the least recently used written back when another is needed. A record is found by
// its key and lies at a place in the scratch output, in units of 8 bytes.
template <typename Record>
class RecordCache {
  public:
    static constexpr std::size_t kUnits = sizeof(Record) / 8;
    static_assert(sizeof(Record) % 8 == 0, "records are whole units");

    explicit RecordCache(std::size_t capacity) : capacity_(capacity) {}

    // Keeps at most `capacity` records in memory from now on; those over it go as others come.
    void set_capacity(std::size_t capacity) { capacity_ = capacity; }

    // The record of `key`, at `unit` of `scratch`: in memory, or read from there, or all zero
    // bytes when `fresh`. Valid until the next call of get() or drop(). Call written() after
    // changing it.
    Record& get(PositionedOutput& scratch, std::uint32_t key, std::uint32_t unit, bool fresh);
    // Reads the `count` records that lie one after another from `unit` on, of keys key_of(0) to
    // key_of(count - 1), into memory in one read: those of records that follow one being read,
    // the pages of a run of data in order. Records in memory already stay as they are.
    template <typename KeyOf>
    void read_ahead(PositionedOutput& scratch, std::uint32_t unit, std::size_t count,
                    KeyOf&& key_of);
    bool holds(std::uint32_t key) const { return index_.count(key) != 0; }
    // The record that get() returned last was changed: it goes back to the scratch output.
    void written() { entries_[last_].dirty = true; }
    // Forgets the record of `key` without writing it back.
    void drop(std::uint32_t key);
    // The bytes of memory held, at most about `capacity` records' worth.
    std::size_t footprint() const;

  private:
    static constexpr std::uint32_t kNoKey = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::uint32_t kNoEntry = std::numeric_limits<std::uint32_t>::max();

    struct Entry {
        std::unique_ptr<Record> record;
        std::uint32_t key = kNoKey;
        std::uint32_t unit = 0;
        bool dirty = false;
        std::uint32_t newer = kNoEntry;  // the list from the most recently used to the least
        std::uint32_t older = kNoEntry;
    };

    // Records are read and written back up to this many at a time, where they lie in a row.
    static constexpr std::size_t kBatch = 16;

    void unlink(std::uint32_t index);
    void make_newest(std::uint32_t index);
    std::uint32_t take_entry(PositionedOutput& scratch);
    void retire(PositionedOutput& scratch, std::uint32_t index);
    void write_back(PositionedOutput& scratch, std::uint32_t oldest);
    static std::uint8_t* batch(std::unique_ptr<std::uint8_t[]>& buffer);

    std::size_t capacity_;
    std::size_t live_ = 0;  // entries that hold a record
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> retired_;  // entries whose records went, to be used again
    std::unordered_map<std::uint32_t, std::uint32_t> index_;  // key to entry
    std::uint32_t newest_ = kNoEntry;
    std::uint32_t oldest_ = kNoEntry;
    std::uint32_t last_ = kNoEntry;                // the entry that get() returned last
    std::unique_ptr<std::uint8_t[]> read_batch_;   // kBatch records read in one call
    std::unique_ptr<std::uint8_t[]> write_batch_;  // kBatch records written in one call
};

template <typename Record>
template <typename KeyOf>
void RecordCache<Record>::read_ahead(PositionedOutput& scratch, std::uint32_t unit,
                                     std::size_t count, KeyOf&& key_of) {
    count = std::min(count, kBatch);
    std::uint8_t* bytes = batch(read_batch_);
    scratch.read_at(std::uint64_t{unit} * 8, bytes, count * sizeof(Record));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t key = key_of(i);
        if (index_.count(key) != 0)
            continue;
        const std::uint32_t index = take_entry(scratch);
        Entry& entry = entries_[index];
        std::memcpy(entry.record.get(), bytes + i * sizeof(Record), sizeof(Record));
        index_.emplace(key, index);
        entry.key = key;
        entry.unit = unit + static_cast<std::uint32_t>(i * kUnits);
        entry.dirty = false;
        make_newest(index);
    }
    last_ = kNoEntry;
}

// An image anywhere in the 32-bit address space, built from data that comes in any order, held in
// a scratch output (a temporary file) so that its memory stays within kMemoryBound whatever the
// image's size, layout and order of data.
//
// The address space is cut into pages of 4 KiB. A page is made the first time data falls in it,
// as a record in the scratch output that holds its bytes and which of them are given; a directory
// maps each page to its record, and the records used most recently stay in memory. So the scratch
// output grows with the pages the data reaches, and each put costs at most one record read and
// one written back, however far apart the data lies: a boot loader at 0 and an application at
// 0x08000000 cost the pages they fill, not the space between.
//
// Every put says its source (the index of an input, say). A page that two sources reach gets a
// second record, of one 16-bit source index per byte, so that a conflict names the source that
// gave the byte first however the sources' data interleave.
class ImageStore {
  public:
    using Source = std::uint16_t;
    static constexpr std::size_t kMaxSources = std::numeric_limits<Source>::max();
    static constexpr std::size_t kPageSize = 4096;
    // What the store holds in memory at most: its directory and the records it keeps there.
    static constexpr std::size_t kMemoryBound = std::size_t{16} << 20;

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
    void for_each_run(Run&& run) const;
    // Calls piece(address, bytes, size) for the given bytes in address order, in pieces of at
    // most one page. `bytes` is valid until the next call of any member.
    template <typename Piece>
    void for_each_piece(Piece&& piece);

    // The first byte of [begin, end) that is not given, or `end` when all are.
    std::uint64_t first_missing(std::uint64_t begin, std::uint64_t end) const;
    // From the lowest given byte to the end of the highest; empty() when none is given.
    DataExtent extent() const;

    // The bytes of memory that the store holds now; never more than kMemoryBound.
    std::size_t footprint() const;

  private:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::size_t kPages = static_cast<std::size_t>(kAddressSpaceEnd / kPageSize);
    static constexpr std::size_t kWords = kPageSize / 64;
    // The directory: a table of pages for each 16 MiB of the address space that data reaches.
    static constexpr std::size_t kTablePages = 4096;
    static constexpr std::size_t kTables = kPages / kTablePages;

    // A page as the scratch output holds it.
    struct PageRecord {
        std::uint32_t first_source;  // the source that reached it first; kNone for none
        std::uint32_t owners;        // its sources' record, plus one; 0 while it has one source
        std::uint64_t given[kWords];
        std::uint8_t bytes[kPageSize];
    };
    struct OwnersRecord {
        Source sources[kPageSize];
    };
    // The directory and the pages kept in memory share 11 MiB: 2460 pages while the data lies
    // within 16 MiB, 1560 when it reaches every 16 MiB of the address space.
    static constexpr std::size_t kPageBudget = std::size_t{11} << 20;
    static constexpr std::size_t kCachedOwners = 64;  // 512 KiB
    static constexpr std::size_t kReadAhead = 16;     // pages read in one call at most

    // The page's record, or nullptr where no data reached it.
    const PageRecord* find_page(std::size_t index) const;
    // The page's record, made where no data reached it yet.
    PageRecord& page(std::size_t index);
    Source* owners_of(std::size_t index, PageRecord& record);
    std::uint32_t unit_of(std::size_t index) const;
    void set_unit(std::size_t index, std::uint32_t unit_plus_one);
    std::uint32_t new_units(std::size_t count);
    static std::size_t page_capacity(std::size_t tables);
    void drop(std::size_t index);
    void put_in_page(std::size_t index, std::size_t at, const std::uint8_t* bytes, std::size_t size,
                     std::uint32_t source);
    // Calls visit(index) for each page that has a record, from the one that holds `begin` to the
    // one that holds `end - 1`, in address order; stops when it returns false.
    template <typename Visit>
    void for_each_page(std::uint64_t begin, std::uint64_t end, Visit&& visit) const;
    // Calls run(lo, hi) for each longest run of given bytes in [begin, end), in address order.
    template <typename Run>
    void runs_in(std::uint64_t begin, std::uint64_t end, Run&& run) const;
    // The runs of given bytes of one page, as offsets in it, within [lo, hi).
    template <typename Run>
    static void runs_of(const PageRecord& record, std::size_t lo, std::size_t hi, Run&& run);

    PositionedOutput& scratch_;
    std::array<std::unique_ptr<std::uint32_t[]>, kTables> directory_;  // a record's unit plus one
    std::size_t tables_ = 0;   // tables of the directory made
    std::uint32_t units_ = 0;  // units of 8 bytes the scratch output holds
    mutable RecordCache<PageRecord> pages_;
    RecordCache<OwnersRecord> owners_;
};

template <typename Visit>
void ImageStore::for_each_page(std::uint64_t begin, std::uint64_t end, Visit&& visit) const {
    if (begin >= end)
        return;
    const std::size_t first = static_cast<std::size_t>(begin / kPageSize);
    const std::size_t last = static_cast<std::size_t>((end - 1) / kPageSize);
    for (std::size_t table = first / kTablePages; table <= last / kTablePages; ++table) {
        const std::uint32_t* units = directory_[table].get();
        if (!units)
            continue;
        const std::size_t from = std::max(first, table * kTablePages);
        const std::size_t to = std::min(last + 1, (table + 1) * kTablePages);
        for (std::size_t index = from; index < to; ++index)
            if (units[index - table * kTablePages] != 0 && !visit(index))
                return;
    }
}

template <typename Run>
void ImageStore::runs_of(const PageRecord& record, std::size_t lo, std::size_t hi, Run&& run) {
    std::size_t at = lo;
    while (at < hi) {
        // The rest of this word's bits that are the same as the one at `at`.
        const std::uint64_t word = record.given[at / 64];
        const unsigned bit = static_cast<unsigned>(at % 64);
        const bool given = (word >> bit) & 1;
        const std::uint64_t other = (given ? ~word : word) >> bit;
        std::size_t length = 64 - bit;
        if (other != 0) {
            length = 0;
            while (!((other >> length) & 1))
                ++length;
        }
        const std::size_t next = std::min(hi, at + length);
        if (given)
            run(at, next);
        at = next;
    }
}

template <typename Run>
void ImageStore::runs_in(std::uint64_t begin, std::uint64_t end, Run&& run) const {
    // The run still open, reported once a byte that is not given ends it.
    std::uint64_t run_lo = 0;
    std::uint64_t run_hi = 0;
    for_each_page(begin, end, [&](std::size_t index) {
        const std::uint64_t start = std::uint64_t{index} * kPageSize;
        const auto lo = static_cast<std::size_t>(std::max(begin, start) - start);
        const auto hi = static_cast<std::size_t>(std::min(end, start + kPageSize) - start);
        runs_of(*find_page(index), lo, hi, [&](std::size_t from, std::size_t to) {
            if (start + from != run_hi) {
                if (run_lo < run_hi)
                    run(run_lo, run_hi);
                run_lo = start + from;
            }
            run_hi = start + to;
        });
        return true;
    });
    if (run_lo < run_hi)
        run(run_lo, run_hi);
}

template <typename Run>
void ImageStore::for_each_run(Run&& run) const {
    runs_in(0, kAddressSpaceEnd, run);
}

template <typename Piece>
void ImageStore::for_each_piece(Piece&& piece) {
    for_each_page(0, kAddressSpaceEnd, [&](std::size_t index) {
        const PageRecord& record = *find_page(index);
        const std::uint64_t start = std::uint64_t{index} * kPageSize;
        runs_of(record, 0, kPageSize, [&](std::size_t lo, std::size_t hi) {
            piece(start + lo, record.bytes + lo, hi - lo);
        });
        return true;
    });
}

}  // namespace kovalde
