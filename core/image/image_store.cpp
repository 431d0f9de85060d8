/*
 * Holds a sparse image of the 32-bit address space in pages, whose records lie in a scratch output
 * and pass through bounded caches in memory. The directory leads from a page's index to its
 * record's unit plus one, with 0 for a page without a record. A page record holds bytes, the bits
 * of those given and the first source; an owners record joins it once a second source puts data
 * there. Changing a page record calls for pages_.written() afterwards, because the cache writes
 * back only records marked dirty.
 */
#include "core/image/image_store.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/formats/hex_number.h"

namespace kovalde {

// The message gives the address and the two values; the numbers of the two sources are only in the
// members.
ImageConflictError::ImageConflictError(std::uint64_t address, std::uint8_t now, std::size_t source,
                                       std::uint8_t before, std::size_t earlier)
    : std::runtime_error("data at 0x" + hex_number(address, 8) + " is " + hex_number(now, 2) +
                         ", but earlier data gave it " + hex_number(before, 2)),
      address(address),
      now(now),
      source(source),
      before(before),
      earlier(earlier) {}

// Looks at the entry used last, then in the index, and only then takes an entry and reads the
// record. A hit is decided by the key alone: `unit` and `fresh` count only on a miss. Records are
// allocated apart from entries_, so a growing entries_ does not move them, but a later miss may
// reuse the record behind an earlier reference.
template <typename Record>
Record& RecordCache<Record>::get(PositionedOutput& scratch, std::uint32_t key, std::uint32_t unit,
                                 bool fresh) {
    if (last_ != kNoEntry && entries_[last_].key == key)
        return *entries_[last_].record;
    const auto found = index_.find(key);
    if (found != index_.end()) {
        last_ = found->second;
        make_newest(last_);
        return *entries_[last_].record;
    }
    const std::uint32_t index = take_entry(scratch);
    Entry& entry = entries_[index];
    // A reused entry still holds another key's record, so a fresh one is reset. Units are 8 bytes
    // each: unit 3 starts at byte 24.
    if (fresh)
        *entry.record = Record{};
    else
        scratch.read_at(std::uint64_t{unit} * 8, entry.record.get(), sizeof(Record));
    // The index learns the key only after the read succeeded, so a failed read leaves no key that
    // leads to a half-read record.
    index_.emplace(key, index);
    entry.key = key;
    entry.unit = unit;
    entry.dirty = fresh;  // a record that the scratch output does not hold yet
    make_newest(index);
    last_ = index;
    return *entry.record;
}

// An entry for another record: a new one while there are fewer than the capacity, else the least
// recently used, written back first.
template <typename Record>
std::uint32_t RecordCache<Record>::take_entry(PositionedOutput& scratch) {
    // Where the capacity shrank, the least recently used records go first.
    while (live_ > capacity_ && oldest_ != kNoEntry)
        retire(scratch, oldest_);
    // An oldest entry without a key was dropped and can be reused at once, so no further record is
    // allocated while there is one.
    if (live_ < capacity_ && (oldest_ == kNoEntry || entries_[oldest_].key != kNoKey)) {
        auto record = std::make_unique<Record>();
        std::uint32_t index = 0;
        // Entries are linked by their indexes and so are not erased from entries_. The place of a
        // retired one is used again before the vector grows.
        if (!retired_.empty()) {
            index = retired_.back();
            retired_.pop_back();
        } else {
            entries_.emplace_back();
            index = static_cast<std::uint32_t>(entries_.size() - 1);
        }
        entries_[index].record = std::move(record);
        ++live_;
        return index;
    }
    const std::uint32_t index = oldest_;
    Entry& entry = entries_[index];
    // Written back before the key leaves the index: if the write throws, the record is still
    // cached and still dirty.
    if (entry.key != kNoKey) {
        if (entry.dirty)
            write_back(scratch, index);
        index_.erase(entry.key);
        entry.key = kNoKey;
        entry.dirty = false;
    }
    // Returned outside the list of use; get links it again through make_newest.
    unlink(index);
    return index;
}

// Takes the record of entry `index` out of memory, written back first when it changed.
template <typename Record>
void RecordCache<Record>::retire(PositionedOutput& scratch, std::uint32_t index) {
    // Unlike the reuse in take_entry, this frees the record itself, which is how the cache gets
    // smaller after its capacity fell.
    Entry& entry = entries_[index];
    if (entry.key != kNoKey) {
        if (entry.dirty)
            write_back(scratch, index);
        index_.erase(entry.key);
    }
    unlink(index);
    entry.key = kNoKey;
    entry.dirty = false;
    entry.record.reset();
    --live_;
    retired_.push_back(index);
    if (last_ == index)
        last_ = kNoEntry;
}

// Writes back the dirty record of entry `oldest`, and with it the dirty records that were used
// after it, one after another, where they lie in a row after it: data put in order leaves them so.
template <typename Record>
void RecordCache<Record>::write_back(PositionedOutput& scratch, std::uint32_t oldest) {
    std::size_t count = 1;
    // Follows the order of use, not the order of units: for dirty records at units u, u + kUnits
    // and u + 3 * kUnits it stops after two, since the third is not at u + 2 * kUnits.
    for (std::uint32_t at = entries_[oldest].newer; count < kBatch && at != kNoEntry;
         at = entries_[at].newer, ++count) {
        const Entry& entry = entries_[at];
        if (entry.key == kNoKey || !entry.dirty ||
            entry.unit != entries_[oldest].unit + count * kUnits)
            break;
    }
    // A single record goes out straight from its own memory, without a copy into the batch buffer.
    if (count == 1) {
        scratch.write_at(std::uint64_t{entries_[oldest].unit} * 8, entries_[oldest].record.get(),
                         sizeof(Record));
        entries_[oldest].dirty = false;
        return;
    }
    std::uint8_t* bytes = batch(write_batch_);
    std::uint32_t at = oldest;
    for (std::size_t i = 0; i < count; ++i, at = entries_[at].newer)
        std::memcpy(bytes + i * sizeof(Record), entries_[at].record.get(), sizeof(Record));
    scratch.write_at(std::uint64_t{entries_[oldest].unit} * 8, bytes, count * sizeof(Record));
    at = oldest;
    // Marked clean only once the write has returned, so a write that throws leaves them all to be
    // written again. The records stay in memory; only the oldest is about to go.
    for (std::size_t i = 0; i < count; ++i, at = entries_[at].newer)
        entries_[at].dirty = false;
}

// Makes the buffer on first use and keeps it, so a cache that never joins records does not pay for
// one.
template <typename Record>
std::uint8_t* RecordCache<Record>::batch(std::unique_ptr<std::uint8_t[]>& buffer) {
    if (!buffer)
        buffer = std::make_unique<std::uint8_t[]>(kBatch * sizeof(Record));
    return buffer.get();
}

// Forgets the record for `key` without writing it back, even when it is dirty. The entry keeps its
// allocated record and moves to the oldest end of the list, where take_entry finds it first.
template <typename Record>
void RecordCache<Record>::drop(std::uint32_t key) {
    const auto found = index_.find(key);
    if (found == index_.end())
        return;
    const std::uint32_t index = found->second;
    index_.erase(found);
    Entry& entry = entries_[index];
    entry.key = kNoKey;
    entry.dirty = false;
    // The first to be taken again.
    unlink(index);
    entry.newer = oldest_;
    entry.older = kNoEntry;
    if (oldest_ != kNoEntry)
        entries_[oldest_].older = index;
    oldest_ = index;
    // The entry was the only one in the list, so it is now both ends.
    if (newest_ == kNoEntry)
        newest_ = index;
    if (last_ == index)
        last_ = kNoEntry;
}

// An entry outside the list has no neighbours either, so a missing neighbour alone does not make
// it an end. Without the comparisons with newest_ and oldest_, linking a new entry through
// make_newest would empty the list's ends.
template <typename Record>
void RecordCache<Record>::unlink(std::uint32_t index) {
    Entry& entry = entries_[index];
    if (entry.newer != kNoEntry)
        entries_[entry.newer].older = entry.older;
    else if (newest_ == index)
        newest_ = entry.older;
    if (entry.older != kNoEntry)
        entries_[entry.older].newer = entry.newer;
    else if (oldest_ == index)
        oldest_ = entry.newer;
    entry.newer = entry.older = kNoEntry;
}

// Serves entries already in the list and those just taken from outside it, as unlink accepts both.
template <typename Record>
void RecordCache<Record>::make_newest(std::uint32_t index) {
    if (newest_ == index)
        return;
    unlink(index);
    Entry& entry = entries_[index];
    entry.older = newest_;
    if (newest_ != kNoEntry)
        entries_[newest_].newer = index;
    newest_ = index;
    if (oldest_ == kNoEntry)
        oldest_ = index;
}

template <typename Record>
std::size_t RecordCache<Record>::footprint() const {
    // A node of the index: the pair, the link and the hash, rounded up to an allocation.
    constexpr std::size_t kNode = 32;
    // Vectors count by capacity, not by size, since that is the memory they hold. Each batch
    // buffer counts once it has been made.
    return entries_.capacity() * sizeof(Entry) + retired_.capacity() * sizeof(std::uint32_t) +
           live_ * sizeof(Record) + index_.bucket_count() * sizeof(void*) + index_.size() * kNode +
           (std::size_t{read_batch_ != nullptr} + std::size_t{write_batch_ != nullptr}) * kBatch *
               sizeof(Record);
}

namespace {

// Compares the size with the room left instead of adding, which could wrap. A range may end
// exactly at the end of the address space, and an empty one may start there.
void check_range(std::uint64_t address, std::size_t size) {
    if (address > kAddressSpaceEnd || size > kAddressSpaceEnd - address)
        throw std::out_of_range("data past the end of the 32-bit address space");
}

// Calls piece(index, lo, hi) for the part of [begin, end) in each page it touches, as offsets in
// the page.
template <typename Piece>
void by_page(std::uint64_t begin, std::uint64_t end, Piece&& piece) {
    while (begin < end) {
        const auto index = static_cast<std::size_t>(begin / ImageStore::kPageSize);
        const std::uint64_t start = std::uint64_t{index} * ImageStore::kPageSize;
        const std::uint64_t stop = std::min(end, start + ImageStore::kPageSize);
        piece(index, static_cast<std::size_t>(begin - start),
              static_cast<std::size_t>(stop - start));
        begin = stop;
    }
}

// Bits [lo, hi) of a word; lo < hi <= 64.
std::uint64_t bits(unsigned lo, unsigned hi) {
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. bits(4, 8) is 0xFF
    // without 0x0F, so 0xF0.
    const std::uint64_t below_hi = hi == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << hi) - 1;
    return below_hi & ~((std::uint64_t{1} << lo) - 1);
}

// Calls word(index, mask) for each word of a page's bits that [lo, hi) touches.
template <typename Word>
void by_word(std::size_t lo, std::size_t hi, Word&& word) {
    // For [60, 130) this gives bits 60 to 63 of word 0, all of word 1, and bits 0 and 1 of word 2.
    while (lo < hi) {
        const std::size_t index = lo / 64;
        const auto first = static_cast<unsigned>(lo % 64);
        const auto last = static_cast<unsigned>(std::min<std::size_t>(hi - index * 64, 64));
        word(index, bits(first, last));
        lo = index * 64 + last;
    }
}

}  // namespace

ImageStore::ImageStore(PositionedOutput& scratch)
    : scratch_(scratch), pages_(page_capacity(0)), owners_(kCachedOwners) {
    // The directory at its largest within the pages' budget, the owners kept in memory, and a
    // mebibyte for the indexes and the records read and written in one call.
    static_assert(kTables * kTablePages * sizeof(std::uint32_t) < kPageBudget / 2,
                  "the directory leaves room for pages");
    static_assert(
        kPageBudget + kCachedOwners * (sizeof(OwnersRecord) + 64) + (std::size_t{1} << 20) <=
            kMemoryBound,
        "the store's memory stays within its bound");
}

// The pages kept in memory beside a directory of `tables` tables.
std::size_t ImageStore::page_capacity(std::size_t tables) {
    // The directory's tables and the pages share one budget, so each table made leaves room for
    // fewer pages. The first assertion in the constructor keeps the subtraction from going below
    // zero.
    return (kPageBudget - tables * kTablePages * sizeof(std::uint32_t)) / (sizeof(PageRecord) + 64);
}

// Returns the unit plus one, so callers subtract one before reading; 0 stands for no record. A
// table not made yet reads as all zeros.
std::uint32_t ImageStore::unit_of(std::size_t index) const {
    const std::uint32_t* units = directory_[index / kTablePages].get();
    return units ? units[index % kTablePages] : 0;
}

void ImageStore::set_unit(std::size_t index, std::uint32_t unit_plus_one) {
    std::unique_ptr<std::uint32_t[]>& units = directory_[index / kTablePages];
    if (!units) {
        units = std::make_unique<std::uint32_t[]>(kTablePages);  // zeroed: no records
        // The new table's memory comes out of the page cache's share; take_entry retires the
        // surplus records.
        pages_.set_capacity(page_capacity(++tables_));
    }
    units[index % kTablePages] = unit_plus_one;
}

// Hands out units upwards only; those of dropped pages are not used again. The extra 1 in the
// check keeps "unit plus one" within 32 bits for the directory and for PageRecord::owners.
std::uint32_t ImageStore::new_units(std::size_t count) {
    if (units_ > std::numeric_limits<std::uint32_t>::max() - 1 - count)
        throw std::length_error("the image's scratch output is full");
    const std::uint32_t first = units_;
    units_ += static_cast<std::uint32_t>(count);
    return first;
}

// Looks a page up without making one, and returns null where there is no record. The pointer holds
// only until the page cache needs the entry for another page.
const ImageStore::PageRecord* ImageStore::find_page(std::size_t index) const {
    const std::uint32_t unit = unit_of(index);
    if (unit == 0)
        return nullptr;
    // The pages after it whose records follow its own, as data put in order leaves them, are
    // read with it: they are read next when the image is read in order.
    std::size_t count = pages_.holds(static_cast<std::uint32_t>(index)) ? 0 : 1;
    // A page already in memory starts with count 0 and skips this. The test against kPages stands
    // before unit_of, so that no index past the last page is looked up.
    while (count != 0 && count < kReadAhead && index + count < kPages &&
           unit_of(index + count) == unit + count * RecordCache<PageRecord>::kUnits)
        ++count;
    if (count > 1)
        pages_.read_ahead(scratch_, unit - 1, count,
                          [&](std::size_t i) { return static_cast<std::uint32_t>(index + i); });
    return &pages_.get(scratch_, static_cast<std::uint32_t>(index), unit - 1, false);
}

// Finds the page's record or makes one, so calling it for an untouched page already gives that
// page a record.
ImageStore::PageRecord& ImageStore::page(std::size_t index) {
    const std::uint32_t unit = unit_of(index);
    if (unit != 0)
        return pages_.get(scratch_, static_cast<std::uint32_t>(index), unit - 1, false);
    // The directory points to the record once the record is in memory, which may fail.
    const std::uint32_t fresh = new_units(RecordCache<PageRecord>::kUnits);
    PageRecord& record = pages_.get(scratch_, static_cast<std::uint32_t>(index), fresh, true);
    // 0 is a valid source number, so a page that no source has put data in needs a value of its
    // own. Pages made by fill or overwrite keep it until the first put.
    record.first_source = kNone;
    set_unit(index, fresh + 1);
    return record;
}

// Until a second source comes, first_source speaks for the whole page, so a new owners record
// starts with that value for every byte. `record` stays valid during the call, because owners_ is
// a separate cache and makes no room in pages_.
ImageStore::Source* ImageStore::owners_of(std::size_t index, PageRecord& record) {
    if (record.owners != 0)
        return owners_.get(scratch_, static_cast<std::uint32_t>(index), record.owners - 1, false)
            .sources;
    const std::uint32_t fresh = new_units(RecordCache<OwnersRecord>::kUnits);
    OwnersRecord& owners = owners_.get(scratch_, static_cast<std::uint32_t>(index), fresh, true);
    std::fill(owners.sources, owners.sources + kPageSize, static_cast<Source>(record.first_source));
    record.owners = fresh + 1;
    // record.owners has changed; if the page left memory without being written back, its link to
    // the owners record would be lost.
    pages_.written();
    return owners.sources;
}

// Both caches go by the page's index and do not compare units. If a record stayed in either, a
// page made again at this index would get the old contents instead of a fresh record.
void ImageStore::drop(std::size_t index) {
    pages_.drop(static_cast<std::uint32_t>(index));
    owners_.drop(static_cast<std::uint32_t>(index));
    set_unit(index, 0);
}

// Range and source are checked before anything changes. Conflicts, however, are found page by
// page, so one in a later page leaves the pages before it already changed.
void ImageStore::put(std::uint64_t address, const std::uint8_t* bytes, std::size_t size,
                     std::size_t source) {
    check_range(address, size);
    if (source >= kMaxSources)
        throw std::out_of_range("too many sources for one image");
    by_page(address, address + size, [&](std::size_t index, std::size_t lo, std::size_t hi) {
        put_in_page(index, lo, bytes, hi - lo, static_cast<std::uint32_t>(source));
        bytes += hi - lo;
    });
}

void ImageStore::put_in_page(std::size_t index, std::size_t at, const std::uint8_t* bytes,
                             std::size_t size, std::uint32_t source) {
    PageRecord& record = page(index);
    if (record.first_source == kNone) {
        record.first_source = source;
        pages_.written();
    }
    Source* owners = nullptr;
    // With source 0 first in the page and more data from 0, `owners` stays null and costs nothing.
    // When source 1 comes, owners_of credits the page to 0, and the bytes new in this call are
    // then credited to 1.
    if (record.owners != 0 || record.first_source != source)
        owners = owners_of(index, record);

    // The bytes given before must keep their values; they keep their sources too.
    runs_of(record, at, at + size, [&](std::size_t lo, std::size_t hi) {
        const std::uint8_t* now = bytes + (lo - at);
        const auto differ = std::mismatch(now, now + (hi - lo), record.bytes + lo);
        if (differ.first != now + (hi - lo)) {
            const auto offset = static_cast<std::size_t>(differ.second - record.bytes);
            throw ImageConflictError(std::uint64_t{index} * kPageSize + offset, *differ.first,
                                     source, *differ.second,
                                     owners ? owners[offset] : record.first_source);
        }
    });
    // Reached only after all earlier bytes in the range compared equal, so a conflict leaves the
    // page's bytes and bits as they were.
    std::memcpy(record.bytes + at, bytes, size);
    by_word(at, at + size, [&](std::size_t word, std::uint64_t mask) {
        // Taken before the bits are set, to tell new bytes from repeated ones: with mask 0xFF and
        // 0x0F given, fresh is 0xF0, and only those four bytes get this source.
        const std::uint64_t fresh = mask & ~record.given[word];
        record.given[word] |= mask;
        if (!owners || fresh == 0)
            return;
        for (unsigned bit = 0; bit < 64; ++bit)
            if ((fresh >> bit) & 1)
                owners[word * 64 + bit] = static_cast<Source>(source);
    });
    pages_.written();
    if (owners)
        owners_.written();
}

// Gives `value` to the bytes not given yet and leaves the others alone. Filled bytes count as
// given from then on, so a later put of another value there is a conflict. Every page in the range
// gets a record, even one that had no data.
void ImageStore::fill(std::uint64_t begin, std::uint64_t end, std::uint8_t value) {
    end = std::min(end, kAddressSpaceEnd);
    by_page(begin, end, [&](std::size_t index, std::size_t lo, std::size_t hi) {
        PageRecord& record = page(index);
        by_word(lo, hi, [&](std::size_t word, std::uint64_t mask) {
            const std::uint64_t gaps = mask & ~record.given[word];
            for (unsigned bit = 0; bit < 64; ++bit)
                if ((gaps >> bit) & 1)
                    record.bytes[word * 64 + bit] = value;
            record.given[word] |= mask;
        });
        pages_.written();
    });
}

// Replaces bytes whether given or not, without comparing and without touching sources: a byte
// keeps the owner it had.
void ImageStore::overwrite(std::uint64_t address, const std::uint8_t* bytes, std::size_t size) {
    check_range(address, size);
    by_page(address, address + size, [&](std::size_t index, std::size_t lo, std::size_t hi) {
        PageRecord& record = page(index);
        std::memcpy(record.bytes + lo, bytes, hi - lo);
        by_word(lo, hi, [&](std::size_t word, std::uint64_t mask) { record.given[word] |= mask; });
        pages_.written();
        bytes += hi - lo;
    });
}

void ImageStore::keep_only(std::uint64_t begin, std::uint64_t end) {
    for_each_page(0, kAddressSpaceEnd, [&](std::size_t index) {
        const std::uint64_t start = std::uint64_t{index} * kPageSize;
        const std::uint64_t lo = std::max(begin, start);
        const std::uint64_t hi = std::min(end, start + kPageSize);
        // An empty range to keep ends here for every page, so it clears the whole image.
        if (lo >= hi) {
            drop(index);
            return true;
        }
        // Lies wholly inside the range, so its record need not be loaded.
        if (lo == start && hi == start + kPageSize)
            return true;
        PageRecord& record = page(index);
        const auto from = static_cast<std::size_t>(lo - start);
        const auto to = static_cast<std::size_t>(hi - start);
        bool any = false;
        for (std::size_t word = 0; word < kWords; ++word) {
            const std::size_t word_lo = std::max(from, word * 64);
            const std::size_t word_hi = std::min(to, word * 64 + 64);
            // The upper bound subtracts the word's start instead of taking % 64, which would turn
            // a full 64 into 0. With from = 70, word 1 keeps bits(6, 64) and word 0 keeps none.
            record.given[word] &= word_lo < word_hi
                                      ? bits(static_cast<unsigned>(word_lo % 64),
                                             static_cast<unsigned>(word_hi - word * 64))
                                      : 0;
            any = any || record.given[word] != 0;
        }
        pages_.written();
        // extent() relies on every page with a record holding at least one given byte, so a page
        // left without any must go.
        if (!any)
            drop(index);
        return true;
    });
}

void ImageStore::read(std::uint64_t address, std::uint8_t* buffer, std::size_t size,
                      std::uint8_t fill) {
    check_range(address, size);
    // The whole buffer is filled first and the given runs are copied over it, so gaps and pages
    // without a record need no step of their own.
    std::memset(buffer, fill, size);
    for_each_page(address, address + size, [&](std::size_t index) {
        const std::uint64_t start = std::uint64_t{index} * kPageSize;
        const auto lo = static_cast<std::size_t>(std::max(address, start) - start);
        const auto hi =
            static_cast<std::size_t>(std::min(address + size, start + kPageSize) - start);
        const PageRecord& record = *find_page(index);
        runs_of(record, lo, hi, [&](std::size_t from, std::size_t to) {
            // `from` counts from the page's start, the buffer from `address`: if the page starts
            // 16 bytes before `address`, a run at page offset 40 goes to buffer offset 24.
            std::memcpy(buffer + (start + from - address), record.bytes + from, to - from);
        });
        return true;
    });
}

// Moves forward over each run that starts just where the last one ended, which needs the runs in
// address order. With begin 0 and runs [0, 16) and [20, 32) the result is 16; when nothing is
// missing it is `end`.
std::uint64_t ImageStore::first_missing(std::uint64_t begin, std::uint64_t end) const {
    std::uint64_t missing = begin;
    runs_in(begin, end, [&](std::uint64_t lo, std::uint64_t hi) {
        if (lo == missing)
            missing = hi;
    });
    return std::min(missing, end);
}

DataExtent ImageStore::extent() const {
    // Every page with a record holds a given byte: the first and the last say where the data lies.
    DataExtent extent;
    // kPages is no page's index, so it still stands here after the loop if the image is empty.
    std::size_t first = kPages;
    std::size_t last = 0;
    for_each_page(0, kAddressSpaceEnd, [&](std::size_t index) {
        first = std::min(first, index);
        last = index;
        return true;
    });
    if (first == kPages)
        return extent;
    // Only the bits of the first and last page are looked at, however many lie between. When both
    // are the same page, its runs are added twice, which does not change the extent.
    runs_in(std::uint64_t{first} * kPageSize, std::uint64_t{first + 1} * kPageSize,
            [&](std::uint64_t lo, std::uint64_t hi) { extent.add(lo, hi); });
    runs_in(std::uint64_t{last} * kPageSize, std::uint64_t{last + 1} * kPageSize,
            [&](std::uint64_t lo, std::uint64_t hi) { extent.add(lo, hi); });
    return extent;
}

std::size_t ImageStore::footprint() const {
    std::size_t bytes = sizeof(*this) + pages_.footprint() + owners_.footprint();
    // Tables are made on demand, so only those that exist are counted.
    for (const auto& table : directory_)
        if (table)
            bytes += kTablePages * sizeof(std::uint32_t);
    return bytes;
}

}  // namespace kovalde
