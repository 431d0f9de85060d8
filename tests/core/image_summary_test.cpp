#include "core/image/image_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::Bytes;

// CRC-32 as its definition gives it, a bit at a time (reflected, polynomial 0xEDB88320).
std::uint32_t reference_crc32(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? crc >> 1 ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

struct Piece {
    std::uint64_t address;
    Bytes bytes;
};

// The summary of `pieces`, each given in parts of at most `part` bytes; the ranges reported.
ImageSummary summarize(const std::vector<Piece>& pieces, std::size_t part,
                       std::vector<RangeSummary>& ranges, std::uint8_t fill = 0xFF) {
    ImageSummer summer(fill, [&](const RangeSummary& range) { ranges.push_back(range); });
    for (const Piece& piece : pieces) {
        for (std::size_t at = 0; at < piece.bytes.size(); at += part) {
            const std::size_t size = std::min(part, piece.bytes.size() - at);
            summer.data(piece.address + at, piece.bytes.data() + at, size);
        }
    }
    return summer.finish();
}

// Neighbouring pieces make one range however they are cut; a gap of one byte parts two; the
// whole image's CRC-32 counts the gaps, one longer than any buffer among them, as the fill.
TEST(ImageSummer, RangesAndTheWholeImageHoldToTheFlatImage) {
    const Bytes a = testing::random_bytes(1000, 1);
    const Bytes b = testing::random_bytes(300000, 2);
    const Bytes c = testing::random_bytes(5, 3);
    // a, then after one byte b, then c 200000 bytes on, at the very top of the address space.
    const std::uint64_t c_at = 0x100000000 - c.size();
    const std::uint64_t b_at = c_at - 200000 - b.size();
    const std::uint64_t a_at = b_at - 1 - a.size();
    const std::vector<Piece> pieces = {{a_at, a}, {b_at, b}, {c_at, c}};

    Bytes flat(static_cast<std::size_t>(0x100000000 - a_at), 0x5A);
    for (const Piece& piece : pieces)
        std::copy(piece.bytes.begin(), piece.bytes.end(),
                  flat.begin() + static_cast<std::ptrdiff_t>(piece.address - a_at));

    for (const std::size_t part : {std::size_t{1}, std::size_t{7}, std::size_t{262144}}) {
        SCOPED_TRACE(part);
        std::vector<RangeSummary> ranges;
        const ImageSummary summary = summarize(pieces, part, ranges, 0x5A);
        ASSERT_EQ(ranges.size(), 3u);
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].first, pieces[i].address) << i;
            EXPECT_EQ(ranges[i].size, pieces[i].bytes.size()) << i;
            EXPECT_EQ(ranges[i].crc32, reference_crc32(pieces[i].bytes)) << i;
        }
        EXPECT_EQ(ranges[2].last(), 0xFFFFFFFFu);
        EXPECT_EQ(summary.ranges, 3u);
        EXPECT_EQ(summary.given, a.size() + b.size() + c.size());
        EXPECT_EQ(summary.extent.begin, a_at);
        EXPECT_EQ(summary.extent.end, 0x100000000u);
        EXPECT_EQ(summary.crc32, reference_crc32(flat));
    }
}

// The eight words must all be given from the lowest address on: cut anywhere they still count;
// a range that stops short of them, or ends the address space first, leaves them not present.
TEST(ImageSummer, FindsTheLpcWordsOnlyWhenAllAreGiven) {
    Bytes table;
    const std::uint32_t words[8] = {0x10002000, 0x1D5, 0x1DD, 0x1DF,
                                    0x1E1,      0x1E3, 0x1E5, 0xEFFFD4C6};
    for (const std::uint32_t word : words) {
        for (int shift = 0; shift < 32; shift += 8)
            table.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    std::vector<RangeSummary> ranges;
    ImageSummary summary = summarize({{0x1000, table}}, 5, ranges);
    EXPECT_EQ(summary.lpc.state, LpcCheck::State::Valid);
    EXPECT_EQ(summary.lpc.address, 0x1000u);
    EXPECT_EQ(summary.lpc.word_for_zero_sum(LpcFamily::CortexM), 0xEFFFD4C6u);

    Bytes wrong = table;
    wrong[20] ^= 1;  // word 5
    summary = summarize({{0x1000, wrong}}, 32, ranges);
    EXPECT_EQ(summary.lpc.state, LpcCheck::State::Invalid);
    EXPECT_EQ(summary.lpc.word_for_zero_sum(LpcFamily::Arm7), 0x1E3u);
    EXPECT_EQ(summary.lpc.word_for_zero_sum(LpcFamily::CortexM), 0xEFFFD4C7u);

    // Word 7 one byte apart from the rest.
    const Bytes head(table.begin(), table.end() - 1);
    const Bytes tail(table.end() - 1, table.end());
    summary = summarize({{0x1000, head}, {0x1000 + table.size(), tail}}, 32, ranges);
    EXPECT_EQ(summary.lpc.state, LpcCheck::State::NotPresent);

    summary = summarize({{0xFFFFFFF0, Bytes(16, 0)}}, 16, ranges);
    EXPECT_EQ(summary.lpc.state, LpcCheck::State::NotPresent);
    summary = summarize({}, 16, ranges);
    EXPECT_EQ(summary.lpc.state, LpcCheck::State::NotPresent);
    EXPECT_TRUE(summary.extent.empty());
}

}  // namespace
}  // namespace kovalde
