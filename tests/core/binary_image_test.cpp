#include "core/image/binary_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/formats/hex_encoder.h"
#include "core/formats/hex_number.h"
#include "core/formats/hex_reader.h"
#include "tests/support/hex_lines.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_reading.h"

namespace kovalde {
namespace {

using testing::Bytes;
using testing::hex_line;
using testing::kHexEnd;
using testing::text_to_binary;
using testing::TextReading;
using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

DataExtent extent(const Ranges& list) {
    DataExtent data;
    for (const auto& [begin, end] : list)
        data.add(begin, end);
    return data;
}

TEST(BinaryLayout, StartsAtTheBaseOrTheLowestDataAndEndsWithTheHighest) {
    const auto written = extent({{0x08000100, 0x08000200}, {0x08001000, 0x08001010}});
    BinaryImageOptions options;
    BinaryLayout layout = plan_binary_image(written, options);
    EXPECT_EQ(layout.start, 0x08000100u);
    EXPECT_EQ(layout.size, 0xF10u);

    options.base = 0x08000000;
    layout = plan_binary_image(written, options);
    EXPECT_EQ(layout.start, 0x08000000u);
    EXPECT_EQ(layout.size, 0x1010u);

    // Nothing to write gives an empty image.
    layout = plan_binary_image(DataExtent{}, options);
    EXPECT_EQ(layout.size, 0u);
}

TEST(BinaryLayout, RefusesDataBelowTheBaseAndImagesAboveTheLimit) {
    const auto written = extent({{0x100, 0x200}, {0x4100, 0x4101}});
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
    EXPECT_THROW(plan_binary_image(extent({{0, 1}, {0xFFFFFFFF, 0x100000000}}), {}),
                 ImageLayoutError);
}

TEST(HexToBinary, PutsRecordsInAnyOrderAndFillsTheGaps) {
    const std::string text = hex_line(0, 0x0110, {5, 6}) + hex_line(0, 0x0100, {1, 2}) +
                             hex_line(0, 0x0102, {3, 4}) + kHexEnd;
    BinaryImageOptions options;
    EXPECT_EQ(text_to_binary(text, options), (Bytes{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 5, 6}));
    options.base = 0x00FE;
    options.fill = 0x00;
    EXPECT_EQ(text_to_binary(text, options),
              (Bytes{0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6}));
    EXPECT_EQ(text_to_binary(kHexEnd, options), Bytes{});
}

TEST(HexToBinary, AllowsDataGivenTwiceWithTheSameBytes) {
    const std::string text = hex_line(0, 0x0100, {1, 2, 3, 4}) + hex_line(0, 0x0102, {3, 4, 5}) +
                             hex_line(0, 0x0100, {1}) + hex_line(0, 0x0105, {6}) + kHexEnd;
    EXPECT_EQ(text_to_binary(text), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(HexToBinary, NamesTheLineOfDataBelowTheBase) {
    BinaryImageOptions options;
    options.base = 0x0100;
    try {
        text_to_binary(hex_line(0, 0x0100, {1}) + hex_line(0, 0x00FF, {1}) + kHexEnd, options);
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
    const TextReading reading(text);
    EXPECT_THROW(plan_binary_image(reading.survey().extent, {}), ImageLayoutError);
    BinaryImageOptions options;
    options.max_size = 0x10000001;
    EXPECT_EQ(plan_binary_image(reading.survey().extent, options).size, 0x10000001u);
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
    CountingOutput output;
    text_to_binary(text, {}, output);
    EXPECT_EQ(output.bytes, data);
    EXPECT_LE(output.writes, 4) << "65536 records of 16 bytes";
}

// Records apart from one another, one byte every other address, still go out a window at a time:
// a write per record was what made such files slow.
TEST(HexToBinary, GathersSeparateRecordsIntoLargeWrites) {
    std::string text;
    Bytes expected;
    for (std::uint32_t address = 0; address < (1u << 20); address += 2) {
        const auto byte = static_cast<std::uint8_t>(address * 7 + 1);
        if (address % 0x10000 == 0)
            text += hex_line(4, 0,
                             {static_cast<std::uint8_t>(address >> 24),
                              static_cast<std::uint8_t>(address >> 16)});
        text += hex_line(0, static_cast<std::uint16_t>(address), {byte});
        expected.push_back(byte);
        expected.push_back(0xFF);
    }
    text += kHexEnd;
    expected.pop_back();
    CountingOutput output;
    text_to_binary(text, {}, output);
    EXPECT_TRUE(output.bytes == expected);
    EXPECT_LE(output.writes, 4) << "524288 records of one byte in 1 MiB";
}

// Records in any order, many given twice or more with the same bytes, some coming back to a part of
// the image that went out long before: the image is the one a plain map of addresses gives.
TEST(HexToBinary, RecordsInAnyOrderGiveTheImageOfAMap) {
    const Bytes truth = testing::random_bytes(3 << 20, 9);
    std::vector<std::pair<std::uint32_t, std::size_t>> records;
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < 4000; ++i) {
        const std::uint32_t address = next() % static_cast<std::uint32_t>(truth.size() - 300);
        records.emplace_back(address, 1 + next() % 255);
        if (i % 5 == 0)  // the same bytes once more, a little shifted
            records.emplace_back(address + next() % 8, 1 + next() % 200);
    }
    records.front().second = std::max<std::size_t>(records.front().second, 2);
    std::map<std::uint32_t, std::uint8_t> given;
    std::string text;
    std::uint32_t upper = ~0u;
    for (const auto& [address, size] : records) {
        if (address >> 16 != upper) {
            upper = address >> 16;
            text += hex_line(
                4, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
        }
        // Records past offset FFFF carry on into the next 64 KiB.
        text += hex_line(0, static_cast<std::uint16_t>(address),
                         Bytes(&truth[address], &truth[address] + size));
        for (std::size_t i = 0; i < size; ++i)
            given[address + static_cast<std::uint32_t>(i)] = truth[address + i];
    }
    text += kHexEnd;
    BinaryImageOptions options;
    options.fill = 0x5A;
    const Bytes image = text_to_binary(text, options);
    const std::uint32_t low = given.begin()->first;
    ASSERT_EQ(image.size(), given.rbegin()->first + 1 - low);
    for (std::size_t i = 0; i < image.size(); ++i) {
        const auto found = given.find(low + static_cast<std::uint32_t>(i));
        ASSERT_EQ(image[i], found == given.end() ? 0x5A : found->second) << "offset " << i;
    }

    // A byte given again with another value, where the first was written out long ago, is named
    // with both lines.
    const std::uint32_t address = records.front().first;
    const std::string changed =
        text.substr(0, text.size() - kHexEnd.size()) +
        hex_line(
            4, 0,
            {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16)}) +
        hex_line(0, static_cast<std::uint16_t>(address),
                 {truth[address], static_cast<std::uint8_t>(truth[address + 1] ^ 0x10)}) +
        kHexEnd;
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    try {
        text_to_binary(changed, options);
        FAIL() << "a byte given twice with different values";
    } catch (const HexReadError& error) {
        EXPECT_EQ(std::string(error.what()), "line " + std::to_string(lines + 1) + ": data at 0x" +
                                                 hex_number(address + 1, 8) + " is " +
                                                 hex_number(truth[address + 1] ^ 0x10, 2) +
                                                 ", but line 2 gave it " +
                                                 hex_number(truth[address + 1], 2));
    }
}

// The first reading checked every line: a bad line in the second means the text changed, which is
// a read error, not an invalid text.
TEST(HexToBinary, ABadLineInTheSecondReadingIsAChange) {
    const std::string first = hex_line(0, 0x0100, {1, 2}) + hex_line(0, 0x0110, {3}) + kHexEnd;
    std::string second = first;
    second[second.find(":01")] = ';';
    TextReading reading(first);
    reading.change(second);
    MemoryOutput output;
    BinaryImageWriter writer(output, plan_binary_image(reading.survey().extent, {}),
                             reading.survey().given);
    EXPECT_THROW(reading.read(writer), InputChangedError);
}

TEST(HexToBinary, NoticesATextThatChangedBetweenItsReadings) {
    const std::string first = hex_line(0, 0x0100, {1, 2}) + hex_line(0, 0x0110, {3}) + kHexEnd;
    // A record gone (blank lines in its place, so that the size stays) and a record moved.
    const std::string second =
        hex_line(0, 0x0100, {1, 2}) + kHexEnd + std::string(hex_line(0, 0x0110, {3}).size(), '\n');
    const std::string moved = hex_line(0, 0x0100, {1, 2}) + hex_line(0, 0x0120, {3}) + kHexEnd;
    for (const auto& text : {second, moved}) {
        ASSERT_EQ(text.size(), first.size());
        TextReading reading(first);
        reading.change(text);
        MemoryOutput output;
        BinaryImageWriter writer(output, plan_binary_image(reading.survey().extent, {}),
                                 reading.survey().given);
        EXPECT_THROW(
            {
                reading.read(writer);
                writer.finish();
            },
            InputChangedError);
    }
}

// An image whose size is not known yet grows with its data: its output never holds anything past
// the end of the data given so far, and in the end holds what the image laid out for all of the
// data holds. The data leaves a window of 256 KiB half written, comes back past that half, goes
// far ahead and back, and gives bytes twice alike.
TEST(GrowingImage, WritesNothingPastItsDataAndEndsAsTheLaidOutImage) {
    const std::uint32_t start = 0x1000;
    const Bytes truth = testing::random_bytes(1 << 20, 4);
    const std::vector<std::pair<std::uint32_t, std::size_t>> pieces = {
        {0, 300000}, {900000, 10}, {400000, 70000}, {299990, 20},
        {5, 3},      {600000, 1},  {262143, 2},     {950000, 50000}};
    MemoryOutput grown;
    BinaryImageWriter growing(grown, start, 0x5A, 1 << 20);
    DataExtent extent;
    std::uint64_t given = 0;
    for (const auto& [offset, size] : pieces) {
        growing.data(1, start + offset, &truth[offset], size);
        extent.add(start + offset, start + offset + size);
        given += size;
        ASSERT_EQ(growing.size(), extent.end - start) << "after offset " << offset;
        ASSERT_LE(grown.bytes.size(), growing.size()) << "after offset " << offset;
    }
    growing.finish();

    BinaryImageOptions options;
    options.fill = 0x5A;
    MemoryOutput laid;
    BinaryImageWriter whole(laid, plan_binary_image(extent, options), given);
    for (const auto& [offset, size] : pieces)
        whole.data(1, start + offset, &truth[offset], size);
    whole.finish();
    EXPECT_EQ(growing.start(), start);
    EXPECT_TRUE(grown.bytes == laid.bytes);
}

TEST(GrowingImage, RefusesDataBelowItsStartOrPastItsLimitBeforeWritingIt) {
    const Bytes bytes(0x100, 7);
    MemoryOutput output;
    BinaryImageWriter writer(output, 0x1000, 0xFF, 0x100);
    writer.data(1, 0x1000, bytes.data(), 0x80);
    EXPECT_THROW(writer.data(2, 0x0FFF, bytes.data(), 1), InputChangedError);
    EXPECT_THROW(writer.data(3, 0x10F0, bytes.data(), 0x11), InputChangedError);
    EXPECT_EQ(writer.size(), 0x80u);
    writer.data(4, 0x10F0, bytes.data(), 0x10);  // up to the limit
    writer.finish();
    Bytes expected(0x100, 7);
    std::fill(expected.begin() + 0x80, expected.begin() + 0xF0, 0xFF);
    EXPECT_EQ(output.bytes, expected);
}

TEST(HexToBinary, ReportsTheStartAddressAndTextAfterTheEnd) {
    const std::string text =
        hex_line(0, 0, {1}) + hex_line(5, 0, {0x08, 0, 0, 0x41}) + kHexEnd + "; made by hand\n";
    const TextReading reading(text);
    EXPECT_EQ(reading.survey().start, 0x08000041u);
    EXPECT_EQ(reading.notes(), std::vector<OutcomeNote>{OutcomeNote::TextAfterEnd});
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
    EXPECT_EQ(text_to_binary(text, options), data);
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
