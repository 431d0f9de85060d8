#include "core/binary_image.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/address_ranges.h"
#include "core/hex_encoder.h"
#include "core/hex_to_binary.h"
#include "tests/support/hex_lines.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::Bytes;
using testing::hex_line;
using testing::kHexEnd;
using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

Ranges ranges_of(const AddressRanges& set) {
    return Ranges(set.begin(), set.end());
}

TEST(AddressRanges, JoinsTouchingAndOverlappingRangesAndReportsTheOverlaps) {
    AddressRanges set;
    Ranges overlaps;
    const auto add = [&](std::uint64_t begin, std::uint64_t end) {
        set.add(begin, end, [&](std::uint64_t lo, std::uint64_t hi) {
            overlaps.push_back({lo, hi});
        });
    };
    add(0x100, 0x110);
    add(0x110, 0x120);  // right after: joined
    add(0x200, 0x210);
    add(0x0F0, 0x100);  // right before: joined
    add(0x180, 0x190);
    EXPECT_EQ(ranges_of(set), (Ranges{{0x0F0, 0x120}, {0x180, 0x190}, {0x200, 0x210}}));
    EXPECT_TRUE(overlaps.empty());
    EXPECT_EQ(set.covered(), 0x30u + 0x10 + 0x10);

    // Across all three: the parts already there are reported, in order, and all becomes one.
    add(0x118, 0x208);
    EXPECT_EQ(overlaps, (Ranges{{0x118, 0x120}, {0x180, 0x190}, {0x200, 0x208}}));
    EXPECT_EQ(ranges_of(set), (Ranges{{0x0F0, 0x210}}));
    EXPECT_EQ(set.covered(), 0x120u);
    EXPECT_EQ(set.lowest(), 0x0F0u);
    EXPECT_EQ(set.end_address(), 0x210u);

    overlaps.clear();
    add(0x150, 0x160);  // inside
    EXPECT_EQ(overlaps, (Ranges{{0x150, 0x160}}));
    EXPECT_EQ(set.count(), 1u);

    Ranges within;
    set.for_each_within(0, 0x100, [&](std::uint64_t lo, std::uint64_t hi) {
        within.push_back({lo, hi});
    });
    EXPECT_EQ(within, (Ranges{{0x0F0, 0x100}}));
}

TEST(AddressRanges, CopiesAndMovesKeepWorking) {
    AddressRanges set;
    set.add(0, 0x10);
    AddressRanges copy = set;
    copy.add(0x10, 0x20);  // would follow the original's last range, if it still pointed there
    AddressRanges moved = std::move(copy);
    moved.add(0x20, 0x30);
    EXPECT_EQ(ranges_of(set), (Ranges{{0, 0x10}}));
    EXPECT_EQ(ranges_of(moved), (Ranges{{0, 0x30}}));
    set = moved;
    set.add(0x30, 0x40);
    EXPECT_EQ(ranges_of(set), (Ranges{{0, 0x40}}));
    EXPECT_EQ(set.covered(), 0x40u);
}

AddressRanges ranges(const Ranges& list) {
    AddressRanges set;
    for (const auto& [begin, end] : list)
        set.add(begin, end);
    return set;
}

TEST(BinaryLayout, StartsAtTheBaseOrTheLowestDataAndEndsWithTheHighest) {
    const auto written = ranges({{0x08000100, 0x08000200}, {0x08001000, 0x08001010}});
    BinaryImageOptions options;
    BinaryLayout layout = plan_binary_image(written, options);
    EXPECT_EQ(layout.start, 0x08000100u);
    EXPECT_EQ(layout.size, 0xF10u);

    options.base = 0x08000000;
    layout = plan_binary_image(written, options);
    EXPECT_EQ(layout.start, 0x08000000u);
    EXPECT_EQ(layout.size, 0x1010u);

    // Nothing to write gives an empty image.
    layout = plan_binary_image(AddressRanges{}, options);
    EXPECT_EQ(layout.size, 0u);
}

TEST(BinaryLayout, RefusesDataBelowTheBaseAndImagesAboveTheLimit) {
    const auto written = ranges({{0x100, 0x200}, {0x4100, 0x4101}});
    BinaryImageOptions options;
    options.max_size = 0x4001;
    EXPECT_EQ(plan_binary_image(written, options).size, 0x4001u);
    options.max_size = 0x4000;
    try {
        plan_binary_image(written, options);
        FAIL() << "a layout of 0x4001 bytes within 0x4000";
    } catch (const ImageLayoutError& error) {
        EXPECT_STREQ(error.what(),
                     "the image from 0x00000100 to 0x00004100 would take 16385 bytes, more than "
                     "the limit of 16384 bytes");
    }

    options = {};
    options.base = 0x101;
    try {
        plan_binary_image(written, options);
        FAIL() << "data below the base";
    } catch (const ImageLayoutError& error) {
        EXPECT_STREQ(error.what(), "data at 0x00000100 lies below the base address 0x00000101");
    }
    // Two addresses 4 GiB apart are refused by the default limit of 64 MiB.
    EXPECT_THROW(plan_binary_image(ranges({{0, 1}, {0xFFFFFFFF, 0x100000000}}), {}),
                 ImageLayoutError);
}

TEST(HexToBinary, PutsRecordsInAnyOrderAndFillsTheGaps) {
    const std::string text = hex_line(0, 0x0110, {5, 6}) + hex_line(0, 0x0100, {1, 2}) +
                             hex_line(0, 0x0102, {3, 4}) + kHexEnd;
    BinaryImageOptions options;
    EXPECT_EQ(hex_to_binary(text, options), (Bytes{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 5, 6}));
    options.base = 0x00FE;
    options.fill = 0x00;
    EXPECT_EQ(hex_to_binary(text, options),
              (Bytes{0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6}));
    EXPECT_EQ(hex_to_binary(kHexEnd, options), Bytes{});
}

TEST(HexToBinary, AllowsDataGivenTwiceWithTheSameBytes) {
    const std::string text = hex_line(0, 0x0100, {1, 2, 3, 4}) + hex_line(0, 0x0102, {3, 4, 5}) +
                             hex_line(0, 0x0100, {1}) + hex_line(0, 0x0105, {6}) + kHexEnd;
    EXPECT_EQ(hex_to_binary(text), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(HexToBinary, NamesTheLineOfDataBelowTheBase) {
    BinaryImageOptions options;
    options.base = 0x0100;
    try {
        hex_to_binary(hex_line(0, 0x0100, {1}) + hex_line(0, 0x00FF, {1}) + kHexEnd, options);
        FAIL() << "data below the base";
    } catch (const ImageLayoutError& error) {
        EXPECT_STREQ(error.what(),
                     "line 2: data at 0x000000FF lies below the base address 0x00000100");
    }
}

// The planning reading refuses an image too large before the caller makes any output.
TEST(HexToBinary, RefusesATooLargeImageWhenPlanning) {
    const std::string text =
        hex_line(0, 0, {1}) + hex_line(4, 0, {0x10, 0x00}) + hex_line(0, 0, {2}) + kHexEnd;
    MemoryByteSource source(text.data(), text.size());
    EXPECT_THROW(plan_hex_image(source, {}), ImageLayoutError);
    BinaryImageOptions options;
    options.max_size = 0x10000001;
    EXPECT_EQ(plan_hex_image(source, options).layout.size, 0x10000001u);
}

// Counts the writes, to show that records in a row go out in large writes, not one each.
struct CountingOutput : MemoryOutput {
    void write_at(std::uint64_t offset, const void* data, std::size_t size) override {
        ++writes;
        MemoryOutput::write_at(offset, data, size);
    }
    int writes = 0;
};

TEST(HexToBinary, JoinsRecordsInARowIntoLargeWrites) {
    const Bytes data = testing::random_bytes(1 << 20);
    const std::string text = encode_hex(data.data(), data.size(), {16, 0x10000});
    MemoryByteSource source(text.data(), text.size());
    const HexImagePlan plan = plan_hex_image(source, {});
    CountingOutput output;
    write_hex_image(source, plan, output);
    EXPECT_EQ(output.bytes, data);
    EXPECT_LE(output.writes, 4) << "65536 records of 16 bytes";
}

TEST(HexToBinary, NoticesATextThatChangedBetweenItsReadings) {
    const std::string first = hex_line(0, 0x0100, {1, 2}) + hex_line(0, 0x0110, {3}) + kHexEnd;
    const std::string second = hex_line(0, 0x0100, {1, 2}) + kHexEnd;
    const std::string moved = hex_line(0, 0x0100, {1, 2}) + hex_line(0, 0x0120, {3}) + kHexEnd;
    MemoryByteSource source(first.data(), first.size());
    const HexImagePlan plan = plan_hex_image(source, {});
    for (const auto& text : {second, moved}) {
        MemoryByteSource changed(text.data(), text.size());
        MemoryOutput output;
        EXPECT_THROW(write_hex_image(changed, plan, output), InputChangedError);
    }
}

TEST(HexToBinary, ReportsTheStartAddressAndTextAfterTheEnd) {
    const std::string text =
        hex_line(0, 0, {1}) + hex_line(5, 0, {0x08, 0, 0, 0x41}) + kHexEnd + "; made by hand\n";
    MemoryByteSource source(text.data(), text.size());
    const HexImagePlan plan = plan_hex_image(source, {});
    ASSERT_TRUE(plan.start);
    EXPECT_EQ(plan.start->linear(), 0x08000041u);
    EXPECT_TRUE(plan.text_after_end);
}

// Our own HEX read back gives the bytes it was made from, at the sizes and bases around 64 KiB
// boundaries and the top of the address space where the encoder's records are cut.
struct RoundTripCase {
    const char* name;
    std::size_t size;
    unsigned record_size;
    std::uint32_t base;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class HexRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(HexRoundTrip, GivesBackTheBytes) {
    const auto& c = GetParam();
    const Bytes data = testing::random_bytes(c.size, static_cast<std::uint32_t>(c.size));
    const std::string text = encode_hex(data.data(), data.size(), {c.record_size, c.base});
    BinaryImageOptions options;
    options.base = c.base;
    EXPECT_EQ(hex_to_binary(text, options), data);
}

INSTANTIATE_TEST_SUITE_P(
    HexToBinary, HexRoundTrip,
    ::testing::Values(RoundTripCase{"one_byte", 1, 32, 0},
                      RoundTripCase{"one_short_of_a_segment", 65535, 32, 0},
                      RoundTripCase{"one_segment", 65536, 32, 0},
                      RoundTripCase{"one_past_a_segment", 65537, 32, 0},
                      RoundTripCase{"records_of_255_across_segments", 3 * 65536 + 77, 255, 0x1234},
                      RoundTripCase{"base_just_below_a_boundary", 100, 32, 0xFFF0},
                      RoundTripCase{"ends_at_the_top_of_the_address_space", 65536, 32, 0xFFFF0000},
                      RoundTripCase{"last_byte_of_the_address_space", 1, 32, 0xFFFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kovalde
