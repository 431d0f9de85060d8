#pragma once

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kovalde {

// Which bytes of an image some data has given: one bit for each, kept in pages of 32768 that are
// made on first use and dropped again once every byte in them is given. So data in address
// order costs one page at a time, and any data at most an eighth of the image's size.
class GivenBytes {
  public:
    explicit GivenBytes(std::uint64_t size) : pages_(page_count(size)) {}

    // Makes room for bytes up to `size`, for an image that grows as its data comes.
    void grow(std::uint64_t size) {
        if (page_count(size) > pages_.size())
            pages_.resize(page_count(size));
    }

    // Marks [begin, end) as given, and first calls before(lo, hi) for each part of it that was
    // given already, in address order.
    template <typename Before>
    void mark(std::uint64_t begin, std::uint64_t end, Before&& before);

    // Makes [begin, end) not given again.
    void forget(std::uint64_t begin, std::uint64_t end);

    // Calls run(lo, hi) for each longest run of given bytes in [begin, end), in address order.
    template <typename Run>
    void for_each_run(std::uint64_t begin, std::uint64_t end, Run&& run) const;

  private:
    static constexpr std::uint64_t kPageBits = 32768;
    static constexpr std::size_t kPageWords = kPageBits / 64;

    struct Page {
        std::unique_ptr<std::uint64_t[]> bits;  // none while the page is empty or full
        std::uint32_t count = 0;                // bytes given in the page
    };

    // Marks bits [lo, hi) of one page; reports the parts given before as offsets in the page.
    template <typename Before>
    void mark_in_page(Page& page, std::uint64_t lo, std::uint64_t hi, Before&& before);

    static std::size_t page_count(std::uint64_t size) {
        return static_cast<std::size_t>((size + kPageBits - 1) / kPageBits);
    }

    static unsigned count_bits(std::uint64_t bits) {
        return static_cast<unsigned>(std::bitset<64>(bits).count());
    }

    std::vector<Page> pages_;
};

template <typename Before>
void GivenBytes::mark(std::uint64_t begin, std::uint64_t end, Before&& before) {
    while (begin < end) {
        const std::uint64_t index = begin / kPageBits;
        const std::uint64_t page_start = index * kPageBits;
        const std::uint64_t stop = std::min(end, page_start + kPageBits);
        mark_in_page(
            pages_[static_cast<std::size_t>(index)], begin - page_start, stop - page_start,
            [&](std::uint64_t lo, std::uint64_t hi) { before(page_start + lo, page_start + hi); });
        begin = stop;
    }
}

template <typename Before>
void GivenBytes::mark_in_page(Page& page, std::uint64_t lo, std::uint64_t hi, Before&& before) {
    if (page.count == kPageBits) {
        before(lo, hi);
        return;
    }
    if (!page.bits) {
        if (lo == 0 && hi == kPageBits) {
            page.count = kPageBits;
            return;
        }
        page.bits = std::make_unique<std::uint64_t[]>(kPageWords);  // zeroed
    }
    // A run of bits given before, reported once it ends.
    std::uint64_t run_lo = 0;
    std::uint64_t run_hi = 0;
    for (std::uint64_t at = lo; at < hi;) {
        const auto word = static_cast<std::size_t>(at / 64);
        const unsigned first = static_cast<unsigned>(at % 64);
        const unsigned last = static_cast<unsigned>(std::min<std::uint64_t>(hi - word * 64, 64));
        const std::uint64_t mask =
            (last == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << last) - 1) &
            ~((std::uint64_t{1} << first) - 1);
        const std::uint64_t old = page.bits[word] & mask;
        if (old != 0) {
            for (unsigned bit = first; bit < last; ++bit) {
                if (!(old >> bit & 1))
                    continue;
                const std::uint64_t address = word * 64 + bit;
                if (run_hi != address) {
                    if (run_lo < run_hi)
                        before(run_lo, run_hi);
                    run_lo = address;
                }
                run_hi = address + 1;
            }
        }
        page.bits[word] |= mask;
        // A word with nothing given before, as data in order finds it, needs no count of bits.
        page.count += old == 0 ? last - first : static_cast<std::uint32_t>(count_bits(mask & ~old));
        at = word * 64 + last;
    }
    if (run_lo < run_hi)
        before(run_lo, run_hi);
    if (page.count == kPageBits)
        page.bits.reset();
}

inline void GivenBytes::forget(std::uint64_t begin, std::uint64_t end) {
    end = std::min(end, std::uint64_t{pages_.size()} * kPageBits);
    while (begin < end) {
        const std::uint64_t index = begin / kPageBits;
        const std::uint64_t page_start = index * kPageBits;
        const std::uint64_t stop = std::min(end, page_start + kPageBits);
        Page& page = pages_[static_cast<std::size_t>(index)];
        if (begin == page_start && stop == page_start + kPageBits) {
            page.bits.reset();
            page.count = 0;
        } else if (page.count != 0) {
            if (!page.bits) {  // full: spelled out before a part of it goes
                page.bits = std::make_unique<std::uint64_t[]>(kPageWords);
                std::fill(page.bits.get(), page.bits.get() + kPageWords, ~std::uint64_t{0});
            }
            for (std::uint64_t at = begin - page_start; at < stop - page_start; ++at) {
                const std::uint64_t bit = std::uint64_t{1} << (at % 64);
                std::uint64_t& word = page.bits[static_cast<std::size_t>(at / 64)];
                page.count -= (word & bit) != 0;
                word &= ~bit;
            }
            if (page.count == 0)
                page.bits.reset();
        }
        begin = stop;
    }
}

template <typename Run>
void GivenBytes::for_each_run(std::uint64_t begin, std::uint64_t end, Run&& run) const {
    end = std::min(end, std::uint64_t{pages_.size()} * kPageBits);
    // The run still open, reported once a byte that is not given ends it.
    std::uint64_t run_lo = 0;
    std::uint64_t run_hi = 0;
    const auto add = [&](std::uint64_t lo, std::uint64_t hi) {
        if (lo != run_hi) {
            if (run_lo < run_hi)
                run(run_lo, run_hi);
            run_lo = lo;
        }
        run_hi = hi;
    };
    while (begin < end) {
        const std::uint64_t index = begin / kPageBits;
        const std::uint64_t page_start = index * kPageBits;
        const std::uint64_t stop = std::min(end, page_start + kPageBits);
        const Page& page = pages_[static_cast<std::size_t>(index)];
        if (page.count == kPageBits) {
            add(begin, stop);
        } else if (page.count != 0) {
            for (std::uint64_t at = begin; at < stop;) {
                const std::uint64_t word =
                    page.bits[static_cast<std::size_t>((at - page_start) / 64)];
                const unsigned bit = static_cast<unsigned>(at % 64);
                const bool given = (word >> bit) & 1;
                // The rest of this word's bits that are the same as this one.
                const std::uint64_t same = given ? ~word >> bit : word >> bit;
                unsigned length = 64 - bit;
                if (same != 0) {
                    unsigned zeros = 0;
                    while (!((same >> zeros) & 1))
                        ++zeros;
                    length = zeros;
                }
                const std::uint64_t next = std::min(stop, at + length);
                if (given)
                    add(at, next);
                at = next;
            }
        }
        begin = stop;
    }
    if (run_lo < run_hi)
        run(run_lo, run_hi);
}

}  // namespace kovalde
