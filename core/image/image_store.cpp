#include "core/image/image_store.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "core/formats/hex_number.h"

namespace kovalde {

ImageConflictError::ImageConflictError(std::uint64_t address, std::uint8_t now, std::size_t source,
                                       std::uint8_t before, std::size_t earlier)
    : std::runtime_error("data at 0x" + hex_number(address, 8) + " is " + hex_number(now, 2) +
                         ", but earlier data gave it " + hex_number(before, 2)),
      address(address),
      now(now),
      source(source),
      before(before),
      earlier(earlier) {}

ImageStore::ImageStore(PositionedOutput& scratch)
    : scratch_(scratch), windows_(kWindows), given_(kAddressSpaceEnd) {}

namespace {

void check_range(std::uint64_t address, std::size_t size) {
    if (address > kAddressSpaceEnd || size > kAddressSpaceEnd - address)
        throw std::out_of_range("data past the end of the 32-bit address space");
}

// Calls piece(window, lo, hi) for the part of [begin, end) in each window it touches.
template <typename Piece>
void by_window(std::uint64_t begin, std::uint64_t end, Piece&& piece) {
    while (begin < end) {
        const auto window = static_cast<std::size_t>(begin / ImageStore::kWindowSize);
        const std::uint64_t stop =
            std::min(end, (std::uint64_t{window} + 1) * ImageStore::kWindowSize);
        piece(window, begin, stop);
        begin = stop;
    }
}

}  // namespace

void ImageStore::put(std::uint64_t address, const std::uint8_t* bytes, std::size_t size,
                     std::size_t source) {
    check_range(address, size);
    if (source >= kMaxSources)
        throw std::out_of_range("too many sources for one image");
    by_window(address, address + size, [&](std::size_t, std::uint64_t lo, std::uint64_t hi) {
        put_in_window(lo, bytes + (lo - address), static_cast<std::size_t>(hi - lo),
                      static_cast<std::uint32_t>(source));
    });
}

void ImageStore::put_in_window(std::uint64_t address, const std::uint8_t* bytes, std::size_t size,
                               std::uint32_t source) {
    const auto index = static_cast<std::size_t>(address / kWindowSize);
    const std::uint64_t window_start = std::uint64_t{index} * kWindowSize;
    const auto at = static_cast<std::size_t>(address - window_start);
    Window& window = windows_[index];
    std::uint8_t* data = bytes_of(index, true);
    if (window.first_source == kNone)
        window.first_source = source;
    Source* owners = nullptr;
    if (window.owners_slot != kNone || window.first_source != source)
        owners = owners_of(index, window.first_source);

    // The parts given before, whose sources stay as they are.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> repeated;
    given_.mark(address, address + size, [&](std::uint64_t lo, std::uint64_t hi) {
        const std::uint8_t* now = bytes + (lo - address);
        const std::uint8_t* before = data + (lo - window_start);
        const auto differ = std::mismatch(now, now + (hi - lo), before);
        if (differ.first != now + (hi - lo)) {
            const auto offset = static_cast<std::size_t>(differ.second - data);
            throw ImageConflictError(window_start + offset, *differ.first, source, *differ.second,
                                     owners ? owners[offset] : window.first_source);
        }
        if (owners)
            repeated.emplace_back(lo - window_start, hi - window_start);
    });
    std::memcpy(data + at, bytes, size);
    data_.dirty = true;
    if (owners) {
        std::size_t from = at;
        for (const auto& part : repeated) {
            std::fill(owners + from, owners + part.first, static_cast<Source>(source));
            from = static_cast<std::size_t>(part.second);
        }
        std::fill(owners + from, owners + at + size, static_cast<Source>(source));
        owners_.dirty = true;
    }
}

void ImageStore::fill(std::uint64_t begin, std::uint64_t end, std::uint8_t value) {
    end = std::min(end, kAddressSpaceEnd);
    by_window(begin, end, [&](std::size_t index, std::uint64_t lo, std::uint64_t hi) {
        const std::uint64_t window_start = std::uint64_t{index} * kWindowSize;
        std::uint8_t* data = bytes_of(index, true);
        std::uint64_t from = lo;
        const auto gap = [&](std::uint64_t to) {
            std::memset(data + (from - window_start), value, static_cast<std::size_t>(to - from));
        };
        given_.for_each_run(lo, hi, [&](std::uint64_t run_lo, std::uint64_t run_hi) {
            gap(run_lo);
            from = run_hi;
        });
        gap(hi);
        data_.dirty = true;
        given_.mark(lo, hi, [](std::uint64_t, std::uint64_t) {});
    });
}

void ImageStore::overwrite(std::uint64_t address, const std::uint8_t* bytes, std::size_t size) {
    check_range(address, size);
    by_window(address, address + size, [&](std::size_t index, std::uint64_t lo, std::uint64_t hi) {
        std::uint8_t* data = bytes_of(index, true);
        std::memcpy(data + (lo - std::uint64_t{index} * kWindowSize), bytes + (lo - address),
                    static_cast<std::size_t>(hi - lo));
        data_.dirty = true;
        given_.mark(lo, hi, [](std::uint64_t, std::uint64_t) {});
    });
}

void ImageStore::keep_only(std::uint64_t begin, std::uint64_t end) {
    given_.forget(0, begin);
    given_.forget(end, kAddressSpaceEnd);
}

void ImageStore::read(std::uint64_t address, std::uint8_t* buffer, std::size_t size,
                      std::uint8_t fill) {
    check_range(address, size);
    std::memset(buffer, fill, size);
    by_window(address, address + size, [&](std::size_t index, std::uint64_t lo, std::uint64_t hi) {
        if (windows_[index].slot == kNone)
            return;
        const std::uint64_t window_start = std::uint64_t{index} * kWindowSize;
        const std::uint8_t* data = bytes_of(index, false);
        given_.for_each_run(lo, hi, [&](std::uint64_t run_lo, std::uint64_t run_hi) {
            std::memcpy(buffer + (run_lo - address), data + (run_lo - window_start),
                        static_cast<std::size_t>(run_hi - run_lo));
        });
    });
}

std::uint64_t ImageStore::first_missing(std::uint64_t begin, std::uint64_t end) const {
    std::uint64_t missing = begin;
    given_.for_each_run(begin, end, [&](std::uint64_t lo, std::uint64_t hi) {
        if (lo == missing)
            missing = hi;
    });
    return std::min(missing, end);
}

DataExtent ImageStore::extent() const {
    DataExtent extent;
    given_.for_each_run(0, kAddressSpaceEnd,
                        [&](std::uint64_t lo, std::uint64_t hi) { extent.add(lo, hi); });
    return extent;
}

std::uint8_t* ImageStore::bytes_of(std::size_t index, bool make) {
    Window& window = windows_[index];
    if (window.slot == kNone) {
        if (!make)
            return nullptr;
        window.slot = new_slots(1);
        return load(data_, index, window.slot, true);
    }
    return load(data_, index, window.slot, false);
}

ImageStore::Source* ImageStore::owners_of(std::size_t index, std::uint32_t first_source) {
    Window& window = windows_[index];
    if (window.owners_slot != kNone)
        return load(owners_, index, window.owners_slot, false);
    window.owners_slot = new_slots(sizeof(Source));
    Source* owners = load(owners_, index, window.owners_slot, true);
    std::fill(owners, owners + kWindowSize, static_cast<Source>(first_source));
    return owners;
}

template <typename T>
T* ImageStore::load(Cached<T>& cached, std::size_t index, std::uint32_t slot, bool fresh) {
    if (cached.window == index)
        return cached.values.data();
    write_back(cached);
    cached.window = kWindows;
    if (cached.values.empty())
        cached.values.resize(kWindowSize);
    if (fresh)
        std::fill(cached.values.begin(), cached.values.end(), T{});
    else
        scratch_.read_at(std::uint64_t{slot} * kWindowSize, cached.values.data(),
                         kWindowSize * sizeof(T));
    cached.window = index;
    cached.slot = slot;
    cached.dirty = fresh;
    return cached.values.data();
}

template <typename T>
void ImageStore::write_back(Cached<T>& cached) {
    if (!cached.dirty)
        return;
    scratch_.write_at(std::uint64_t{cached.slot} * kWindowSize, cached.values.data(),
                      kWindowSize * sizeof(T));
    cached.dirty = false;
}

std::uint32_t ImageStore::new_slots(std::uint32_t count) {
    const std::uint32_t first = slots_;
    slots_ += count;
    return first;
}

}  // namespace kovalde
