#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

namespace kovalde {

// A set of addresses kept as disjoint, non-adjacent ranges [begin, end): its memory grows with the
// number of separate ranges, not with the addresses they cover. Adding right after the range added
// last, as data in address order does, takes constant time.
class AddressRanges {
  public:
    using Map = std::map<std::uint64_t, std::uint64_t>;  // begin -> end
    using const_iterator = Map::const_iterator;

    // Adds [begin, end) and calls on_overlap(lo, hi) for each part of it already in the set, in
    // address order, before adding.
    template <typename OnOverlap>
    void add(std::uint64_t begin, std::uint64_t end, OnOverlap&& on_overlap);
    void add(std::uint64_t begin, std::uint64_t end) {
        add(begin, end, [](std::uint64_t, std::uint64_t) {});
    }

    // Calls f(lo, hi) for each part of [begin, end) that is in the set, in address order.
    template <typename F>
    void for_each_within(std::uint64_t begin, std::uint64_t end, F&& f) const;

    bool empty() const { return ranges_.empty(); }
    std::size_t count() const { return ranges_.size(); }  // separate ranges
    std::uint64_t covered() const { return covered_; }    // addresses in the set
    // The lowest address in the set, and the one past the highest; the set must not be empty.
    std::uint64_t lowest() const { return ranges_.begin()->first; }
    std::uint64_t end_address() const { return std::prev(ranges_.end())->second; }

    // The ranges in address order, as (begin, end) pairs.
    const_iterator begin() const { return ranges_.begin(); }
    const_iterator end() const { return ranges_.end(); }

    AddressRanges() = default;
    // Copies and moves forget where the last add() ended up, which points into the other map.
    AddressRanges(const AddressRanges& other) : ranges_(other.ranges_), covered_(other.covered_) {}
    AddressRanges(AddressRanges&& other) noexcept
        : ranges_(std::move(other.ranges_)), covered_(other.covered_) {}
    AddressRanges& operator=(AddressRanges other) noexcept {
        ranges_.swap(other.ranges_);
        last_ = ranges_.end();
        covered_ = other.covered_;
        return *this;
    }

  private:
    // The first range of `map` that ends at or after `address`.
    template <typename M>
    static auto first_reaching(M& map, std::uint64_t address) {
        auto it = map.upper_bound(address);
        if (it != map.begin() && std::prev(it)->second >= address)
            --it;
        return it;
    }

    Map ranges_;
    Map::iterator last_ = ranges_.end();  // where the latest add() ended up
    std::uint64_t covered_ = 0;
};

template <typename OnOverlap>
void AddressRanges::add(std::uint64_t begin, std::uint64_t end, OnOverlap&& on_overlap) {
    if (begin >= end)
        return;
    if (last_ != ranges_.end() && last_->second == begin) {
        const auto next = std::next(last_);
        if (next == ranges_.end() || next->first > end) {
            last_->second = end;
            covered_ += end - begin;
            return;
        }
    }
    // Merge every range that overlaps or touches [begin, end) into one.
    auto it = first_reaching(ranges_, begin);
    std::uint64_t merged_begin = begin;
    std::uint64_t merged_end = end;
    std::uint64_t added = end - begin;
    while (it != ranges_.end() && it->first <= end) {
        const std::uint64_t lo = std::max(begin, it->first);
        const std::uint64_t hi = std::min(end, it->second);
        if (lo < hi) {
            on_overlap(lo, hi);
            added -= hi - lo;
        }
        merged_begin = std::min(merged_begin, it->first);
        merged_end = std::max(merged_end, it->second);
        it = ranges_.erase(it);
    }
    covered_ += added;
    last_ = ranges_.emplace_hint(it, merged_begin, merged_end);
}

template <typename F>
void AddressRanges::for_each_within(std::uint64_t begin, std::uint64_t end, F&& f) const {
    for (auto it = first_reaching(ranges_, begin); it != ranges_.end() && it->first < end; ++it) {
        const std::uint64_t lo = std::max(begin, it->first);
        const std::uint64_t hi = std::min(end, it->second);
        if (lo < hi)
            f(lo, hi);
    }
}

}  // namespace kovalde
