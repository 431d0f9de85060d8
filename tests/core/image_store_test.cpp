#include "core/image/image_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/formats/hex_number.h"
#include "core/os/file_system.h"
#include "core/run/file_adapters.h"
#include "tests/support/case_name.h"

// AddressSanitizer counts the bytes that the heap holds.
#if defined(__SANITIZE_ADDRESS__)
#define KOVALDE_HEAP_COUNTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOVALDE_HEAP_COUNTED 1
#endif
#endif
#if KOVALDE_HEAP_COUNTED
// AddressSanitizer's own, from <sanitizer/allocator_interface.h>, which GCC does not install.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kovalde {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
constexpr std::uint64_t kPage = ImageStore::kPageSize;

Runs runs_of(const ImageStore& store) {
    Runs runs;
    store.for_each_run([&](std::uint64_t lo, std::uint64_t hi) { runs.emplace_back(lo, hi); });
    return runs;
}

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 13 + i / 251);
    return bytes;
}

// The store beside a plain model of what it should hold: the value and the source of each byte,
// in blocks of 4 KiB made on first use.
class Model {
  public:
    void put(std::uint64_t address, const Bytes& bytes, std::size_t source) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            Block& block = blocks_[(address + i) / kBlock];
            const auto at = static_cast<std::size_t>((address + i) % kBlock);
            if (block.given[at])
                continue;
            block.given[at] = true;
            block.value[at] = bytes[i];
            block.source[at] = source;
        }
    }
    Runs runs() const {
        Runs runs;
        for (const auto& [index, block] : blocks_) {
            for (std::size_t at = 0; at < kBlock; ++at) {
                if (!block.given[at])
                    continue;
                const std::uint64_t address = index * kBlock + at;
                if (!runs.empty() && runs.back().second == address)
                    ++runs.back().second;
                else
                    runs.emplace_back(address, address + 1);
            }
        }
        return runs;
    }
    std::uint8_t value(std::uint64_t address) const {
        return block(address).value[offset(address)];
    }
    std::size_t source(std::uint64_t address) const {
        return block(address).source[offset(address)];
    }
    bool has(std::uint64_t address) const {
        const auto found = blocks_.find(address / kBlock);
        return found != blocks_.end() && found->second.given[offset(address)];
    }

  private:
    static constexpr std::uint64_t kBlock = 4096;
    struct Block {
        std::vector<bool> given = std::vector<bool>(kBlock);
        Bytes value = Bytes(kBlock);
        std::vector<std::size_t> source = std::vector<std::size_t>(kBlock);
    };
    static std::size_t offset(std::uint64_t address) {
        return static_cast<std::size_t>(address % kBlock);
    }
    const Block& block(std::uint64_t address) const { return blocks_.at(address / kBlock); }

    std::map<std::uint64_t, Block> blocks_;
};

// The first address in [address, address + size) where `bytes` differ from the model, or none.
std::optional<std::uint64_t> differs(const Model& model, std::uint64_t address,
                                     const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != model.value(address + i))
            return address + i;
    return std::nullopt;
}

void expect_same(ImageStore& store, const Model& model) {
    const Runs runs = runs_of(store);
    ASSERT_EQ(runs, model.runs());
    for (const auto& [lo, hi] : runs) {
        Bytes bytes(static_cast<std::size_t>(hi - lo));
        store.read(lo, bytes.data(), bytes.size(), 0);
        const auto at = differs(model, lo, bytes.data(), bytes.size());
        ASSERT_FALSE(at) << std::hex << "read differs at 0x" << *at;
    }
    // And the pieces that writers take say the same.
    Runs pieces;
    store.for_each_piece([&](std::uint64_t address, const std::uint8_t* bytes, std::size_t size) {
        const auto at = differs(model, address, bytes, size);
        EXPECT_FALSE(at) << std::hex << "piece differs at 0x" << *at;
        if (!pieces.empty() && pieces.back().second == address)
            pieces.back().second += size;
        else
            pieces.emplace_back(address, address + size);
        EXPECT_LE(size, kPage);
    });
    EXPECT_EQ(pieces, runs);
}

TEST(ImageStore, HoldsFarApartDataAndRefusesDataPastTheAddressSpace) {
    MemoryOutput scratch;
    ImageStore store(scratch);
    const Bytes boot = pattern(0x4000, 1);
    const Bytes app = pattern(0x1000, 2);
    store.put(0, boot.data(), boot.size(), 0);
    store.put(0x08000000, app.data(), app.size(), 1);
    store.put(0xFFFFFFF0, app.data(), 16, 1);  // the last bytes of the address space
    Model model;
    model.put(0, boot, 0);
    model.put(0x08000000, app, 1);
    model.put(0xFFFFFFF0, Bytes(app.begin(), app.begin() + 16), 1);
    expect_same(store, model);
    const DataExtent extent = store.extent();
    EXPECT_EQ(extent.begin, 0u);
    EXPECT_EQ(extent.end, kAddressSpaceEnd);
    // Past the end of the address space.
    EXPECT_THROW(store.put(0xFFFFFFFF, app.data(), 2, 0), std::out_of_range);
    EXPECT_THROW(store.put(0, app.data(), 1, ImageStore::kMaxSources), std::out_of_range);
}

// Data of three sources in any order, over page edges, with repeats of the same values: the
// store holds what a map holds.
TEST(ImageStore, HoldsDataInAnyOrder) {
    std::mt19937 random(7);
    MemoryOutput scratch;
    ImageStore store(scratch);
    Model model;
    // Every value is a function of its address, so any repeat agrees.
    const auto value_at = [](std::uint64_t address) {
        return static_cast<std::uint8_t>(address * 31 + (address >> 9));
    };
    const std::uint64_t bases[] = {0x1000, 3 * kPage - 0x800, 0x20000000 - 0x10};
    for (int i = 0; i < 600; ++i) {
        const std::uint64_t address =
            bases[random() % 3] + random() % 0x3000 + (i % 50 == 0 ? kPage : 0);
        Bytes bytes(static_cast<std::size_t>(1 + random() % (i % 100 == 0 ? 3 * kPage : 300)));
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = value_at(address + k);
        const std::size_t source = random() % 3;
        store.put(address, bytes.data(), bytes.size(), source);
        model.put(address, bytes, source);
    }
    expect_same(store, model);
}

struct ConflictCase {
    const char* name;
    // Puts that agree: address, size, source.
    std::vector<std::tuple<std::uint64_t, std::size_t, std::size_t>> puts;
    // The put that differs from the data before in one byte.
    std::uint64_t address;
    std::size_t size;
    std::size_t source;
    std::uint64_t differs_at;
};

void PrintTo(const ConflictCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageConflict : public ::testing::TestWithParam<ConflictCase> {};

// A byte given again with another value names its address, both values and the source that gave
// it first, however the sources' data interleave in the page.
TEST_P(ImageConflict, NamesTheAddressBothValuesAndTheEarlierSource) {
    const ConflictCase& c = GetParam();
    const auto value_at = [](std::uint64_t address) {
        return static_cast<std::uint8_t>(address * 7 + 3);
    };
    MemoryOutput scratch;
    ImageStore store(scratch);
    Model model;
    for (const auto& [address, size, source] : c.puts) {
        Bytes bytes(size);
        for (std::size_t k = 0; k < size; ++k)
            bytes[k] = value_at(address + k);
        store.put(address, bytes.data(), size, source);
        model.put(address, bytes, source);
    }
    Bytes bytes(c.size);
    for (std::size_t k = 0; k < c.size; ++k)
        bytes[k] = value_at(c.address + k);
    bytes[static_cast<std::size_t>(c.differs_at - c.address)] ^= 0x5A;
    try {
        store.put(c.address, bytes.data(), bytes.size(), c.source);
        FAIL() << "no conflict";
    } catch (const ImageConflictError& error) {
        ASSERT_TRUE(model.has(c.differs_at));
        EXPECT_EQ(error.address, c.differs_at);
        EXPECT_EQ(error.before, value_at(c.differs_at));
        EXPECT_EQ(error.now, value_at(c.differs_at) ^ 0x5A);
        EXPECT_EQ(error.source, c.source);
        EXPECT_EQ(error.earlier, model.source(c.differs_at));
        EXPECT_EQ(std::string(error.what()),
                  "data at 0x" + hex_number(c.differs_at, 8) + " is " +
                      hex_number(static_cast<std::uint8_t>(value_at(c.differs_at) ^ 0x5A), 2) +
                      ", but earlier data gave it " + hex_number(value_at(c.differs_at), 2));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageConflict,
    ::testing::Values(
        ConflictCase{"one source repeats itself", {{0x100, 0x20, 0}}, 0x110, 0x20, 0, 0x11F},
        ConflictCase{"second source", {{0x100, 0x20, 0}}, 0xF0, 0x40, 1, 0x100},
        // Sources 0 and 1 share the page; source 2 differs from each in turn.
        ConflictCase{"interleaved, the first",
                     {{0x100, 0x10, 0}, {0x110, 0x10, 1}, {0x120, 0x10, 0}},
                     0x100,
                     0x30,
                     2,
                     0x125},
        ConflictCase{"interleaved, the second",
                     {{0x100, 0x10, 0}, {0x110, 0x10, 1}, {0x120, 0x10, 0}},
                     0x100,
                     0x30,
                     2,
                     0x11F},
        // Source 1 repeats bytes of source 0: they stay source 0's.
        ConflictCase{"a repeat keeps its first source",
                     {{0x100, 0x10, 0}, {0x100, 0x20, 1}},
                     0x100,
                     0x20,
                     2,
                     0x108},
        ConflictCase{"over a page edge",
                     {{kPage - 8, 16, 0}, {kPage + 8, 8, 1}},
                     kPage - 4,
                     20,
                     2,
                     kPage + 9}),
    [](const auto& info) { return testing::case_name(info.param.name); });

// The bytes that go to and from a scratch file: the records that the store writes back lie
// outside the process's memory, so that the heap holds the store alone.
class CountingScratch : public PositionedOutput {
  public:
    CountingScratch() : file_(fs::File::create_anonymous()), output_(file_) {}
    void write_at(std::uint64_t offset, const void* data, std::size_t size) override {
        moved += size;
        output_.write_at(offset, data, size);
    }
    void read_at(std::uint64_t offset, void* buffer, std::size_t size) override {
        moved += size;
        output_.read_at(offset, buffer, size);
    }
    std::uint64_t moved = 0;

  private:
    fs::File file_;
    FileOutput output_;
};

// The bytes the heap holds, where the build counts them (AddressSanitizer does).
std::optional<std::size_t> heap_in_use() {
#if KOVALDE_HEAP_COUNTED
    return __sanitizer_get_current_allocated_bytes();
#else
    return std::nullopt;
#endif
}

// Puts of `size` bytes at the addresses a layout gives, in random order, from one source or two
// in turn.
struct LayoutCase {
    const char* name;
    std::size_t count;
    std::size_t size;
    std::uint64_t (*address)(std::size_t index);
    bool two_sources;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class StoreLayout : public ::testing::TestWithParam<LayoutCase> {};

// Whatever the layout and the order: memory within the bound, the work on the scratch output a
// record or two for each put however far apart the data lies, the data all there, and a conflict
// that names the source which gave the byte first, long after its record left memory.
TEST_P(StoreLayout, MemoryStaysWithinTheBoundAndWorkGrowsWithTheData) {
    const LayoutCase& c = GetParam();
    const auto value_at = [](std::uint64_t address) {
        return static_cast<std::uint8_t>(address * 31 + (address >> 13));
    };
    std::vector<std::size_t> order(c.count);
    for (std::size_t i = 0; i < c.count; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));

    CountingScratch scratch;
    const std::optional<std::size_t> heap_before = heap_in_use();
    ImageStore store(scratch);
    Bytes bytes(c.size);
    for (const std::size_t i : order) {
        const std::uint64_t address = c.address(i);
        for (std::size_t k = 0; k < c.size; ++k)
            bytes[k] = value_at(address + k);
        store.put(address, bytes.data(), bytes.size(), c.two_sources ? i % 2 : 0);
    }
    EXPECT_LE(store.footprint(), ImageStore::kMemoryBound);
    if (heap_before) {
        EXPECT_LE(*heap_in_use() - *heap_before, ImageStore::kMemoryBound);
    }
    // A page's record and its sources' record, each read and written once for a put at most.
    const std::uint64_t per_put = 2 * (ImageStore::kPageSize * 3 + 1024);
    EXPECT_LE(scratch.moved, c.count * per_put) << "the work grows with the spread";

    std::uint64_t given = 0;
    std::size_t wrong = 0;
    store.for_each_piece([&](std::uint64_t address, const std::uint8_t* piece, std::size_t size) {
        given += size;
        for (std::size_t k = 0; k < size; ++k)
            wrong += piece[k] != value_at(address + k);
    });
    EXPECT_EQ(given, c.count * c.size);
    EXPECT_EQ(wrong, 0u);
    EXPECT_LE(store.footprint(), ImageStore::kMemoryBound);

    const std::size_t first = order.front();
    const std::uint64_t address = c.address(first) + c.size - 1;
    const std::uint8_t other = static_cast<std::uint8_t>(value_at(address) ^ 0x5A);
    try {
        store.put(address, &other, 1, 2);
        ADD_FAILURE() << "no conflict";
    } catch (const ImageConflictError& error) {
        EXPECT_EQ(error.address, address);
        EXPECT_EQ(error.earlier, c.two_sources ? first % 2 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreLayout,
    ::testing::Values(LayoutCase{"two bytes in each 32 KiB", 20000, 2,
                                 [](std::size_t i) { return std::uint64_t{i} << 15; }, false},
                      LayoutCase{"two bytes at a time scattered over 4 GiB", 20000, 2,
                                 [](std::size_t i) {
                                     // Even, and distinct for distinct i.
                                     return (std::uint64_t{i} * 0x9E3779B1u & 0x7FFFFFFFu) * 2;
                                 },
                                 false},
                      LayoutCase{"two sources taking turns over 8 MiB", 131072, 64,
                                 [](std::size_t i) { return std::uint64_t{0x08000000} + i * 64; },
                                 true}),
    [](const auto& info) { return testing::case_name(info.param.name); });

TEST(ImageStore, FillsGapsOverwritesKeepsARangeAndReadsGapsAsTheFill) {
    MemoryOutput scratch;
    ImageStore store(scratch);
    const Bytes a = pattern(0x10, 1);
    const Bytes b = pattern(0x10, 2);
    store.put(0x100, a.data(), a.size(), 0);
    store.put(0x200, b.data(), b.size(), 1);
    Model model;
    model.put(0x100, a, 0);
    model.put(0x200, b, 1);

    // Reading over a gap and a page never made.
    Bytes read(0x300);
    store.read(0x80, read.data(), read.size(), 0xEE);
    for (std::size_t i = 0; i < read.size(); ++i) {
        const std::uint64_t at = 0x80 + i;
        ASSERT_EQ(read[i], model.has(at) ? model.value(at) : 0xEE) << std::hex << at;
    }
    Bytes far(4);
    store.read(0x40000000, far.data(), far.size(), 0xEE);
    EXPECT_EQ(far, Bytes(4, 0xEE));
    EXPECT_EQ(scratch.bytes.size(), 0u);  // still all in memory

    // The fill gives the gaps alone.
    store.fill(0x108, 0x208, 0xAA);
    model.put(0x108, Bytes(0x100, 0xAA), 0);  // the bytes given before stay in the map
    expect_same(store, model);

    const std::uint8_t crc[] = {1, 2, 3, 4};
    store.overwrite(0x206, crc, 4);  // over the data and the fill
    store.overwrite(0x300, crc, 4);  // where nothing was
    Model after;
    after.put(0x206, Bytes(crc, crc + 4), 0);
    after.put(0x300, Bytes(crc, crc + 4), 0);
    after.put(0x100, a, 0);
    after.put(0x200, b, 1);
    after.put(0x108, Bytes(0x100, 0xAA), 0);
    expect_same(store, after);

    // Kept: from 0x104 to 0x203, the last byte inclusive.
    store.keep_only(0x104, 0x204);
    const Runs kept = runs_of(store);
    EXPECT_EQ(kept, (Runs{{0x104, 0x204}}));
    EXPECT_EQ(store.extent().begin, 0x104u);
    EXPECT_EQ(store.extent().end, 0x204u);
    store.keep_only(0x300, 0x400);
    EXPECT_TRUE(store.extent().empty());
}

// Forgetting inside pages that were full, and whole pages.
TEST(ImageStore, KeepsARangeOfLargeData) {
    MemoryOutput scratch;
    ImageStore store(scratch);
    const Bytes data = pattern(3 * kPage + 5, 9);
    store.put(0x08000003, data.data(), data.size(), 0);
    store.keep_only(0x08000000 + 0x801, 0x08000000 + 2 * kPage + 0x7FF);
    EXPECT_EQ(runs_of(store), (Runs{{0x08000801, 0x08000000 + 2 * kPage + 0x7FF}}));
    Bytes back(16);
    store.read(0x08000800, back.data(), back.size(), 0);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], data[0x801 - 3]);
}

}  // namespace
}  // namespace kovalde
