#include "core/formats/hex_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/formats/hex_record.h"
#include "tests/support/hex_lines.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::Bytes;
using testing::lines_of;

std::string encode(const Bytes& bytes, EncoderOptions options = {}) {
    return encode_hex(bytes.data(), bytes.size(), options);
}

Bytes counting(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// Texts worked out by hand from the Intel HEX rules.
struct ExactCase {
    const char* name;
    Bytes input;
    EncoderOptions options;
    std::string expected;
};

void PrintTo(const ExactCase& c, std::ostream* os) {
    *os << c.name;
}

class ExactText : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactText, MatchesHandWorkedText) {
    EXPECT_EQ(encode(GetParam().input, GetParam().options), GetParam().expected);
}

const std::string kEnd = ":00000001FF\r\n";

INSTANTIATE_TEST_SUITE_P(
    Encoder, ExactText,
    ::testing::Values(
        ExactCase{"empty", {}, {}, kEnd},
        ExactCase{"three_bytes", {0x01, 0x02, 0x03}, {}, ":03000000010203F7\r\n" + kEnd},
        ExactCase{"high_byte_not_sign_extended", {0x80}, {}, ":01000000807F\r\n" + kEnd},
        ExactCase{"thirty_two_ff",
                  Bytes(32, 0xFF),
                  {},
                  ":20000000" + std::string(64, 'F') + "00\r\n" + kEnd},
        ExactCase{"forty_counting",
                  counting(40),
                  {},
                  ":20000000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FF0\r\n"
                  ":080020002021222324252627BC\r\n" +
                      kEnd},
        ExactCase{"offset_high_byte_in_checksum", {0x00}, {32, 0x120}, ":0101200000DE\r\n" + kEnd},
        ExactCase{"base_above_64k_starts_with_address_record",
                  {0xAB},
                  {32, 0x12340010},
                  ":020000041234B4\r\n:01001000AB44\r\n" + kEnd},
        ExactCase{
            "record_size_one", {0x10, 0x20}, {1, 0}, ":0100000010EF\r\n:0100010020DE\r\n" + kEnd}),
    [](const auto& info) { return std::string(info.param.name); });

// Sizes around the record size and the 64 KiB segment, checked line by line.
struct LineHead {
    std::size_t line;  // counted from 0
    const char* head;  // its first 9 characters: ':', count, address and type
};

struct SizeCase {
    std::size_t size;
    std::size_t record_lines;  // lines before the end record
    std::vector<LineHead> heads;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.size << " bytes";
}

class EdgeSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(EdgeSizes, RecordsAndAddressesFollowTheInput) {
    const auto& c = GetParam();
    const auto lines = lines_of(encode(testing::random_bytes(c.size)));
    ASSERT_EQ(lines.size(), c.record_lines + 1);
    EXPECT_EQ(lines.back(), ":00000001FF");
    for (const LineHead& expected : c.heads) {
        ASSERT_LT(expected.line, lines.size());
        EXPECT_EQ(lines[expected.line].substr(0, 9), expected.head) << "line " << expected.line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Encoder, EdgeSizes,
    ::testing::Values(
        SizeCase{0, 0, {}}, SizeCase{1, 1, {{0, ":01000000"}}}, SizeCase{31, 1, {{0, ":1F000000"}}},
        SizeCase{32, 1, {{0, ":20000000"}}}, SizeCase{33, 2, {{0, ":20000000"}, {1, ":01002000"}}},
        SizeCase{40, 2, {{0, ":20000000"}, {1, ":08002000"}}},
        SizeCase{65535, 2048, {{2047, ":1FFFE000"}}}, SizeCase{65536, 2048, {{2047, ":20FFE000"}}},
        // The 2049th line is the address record of segment 1.
        SizeCase{65537, 2050, {{2047, ":20FFE000"}, {2048, ":02000004"}, {2049, ":01000000"}}},
        SizeCase{
            3 * 65536 + 5,
            6148,
            {{2048, ":02000004"}, {4097, ":02000004"}, {6146, ":02000004"}, {6147, ":05000000"}}}));

TEST(Encoder, AddressRecordNamesTheSegment) {
    const auto lines = lines_of(encode(Bytes(2 * 65536 + 1, 0)));
    // Two segments of 2048 records, an address record before each further segment, one record
    // in the third segment and the end record.
    ASSERT_EQ(lines.size(), 2048u + 1 + 2048 + 1 + 1 + 1);
    EXPECT_EQ(lines[2048], ":020000040001F9");
    EXPECT_EQ(lines[4097], ":020000040002F8");
}

TEST(Encoder, RecordsNeverStraddleASegmentBoundary) {
    // 24 does not divide 65536: the last record of segment 0 is cut short at the boundary.
    const auto lines = lines_of(encode(Bytes(65536 + 48, 0), {24, 0}));
    const std::size_t boundary = 65536 / 24;  // whole records before the boundary
    // Then the short record, the address record, two records of 24 and the end record.
    ASSERT_EQ(lines.size(), boundary + 5);
    EXPECT_EQ(lines[boundary].substr(0, 9), ":10FFF000");
    EXPECT_EQ(lines[boundary + 1], ":020000040001F9");
    EXPECT_EQ(lines[boundary + 2].substr(0, 9), ":18000000");
}

TEST(Encoder, RejectsRecordSizesOutsideOneTo255) {
    EXPECT_THROW(HexEncoder({0, 0}), std::invalid_argument);
    EXPECT_THROW(HexEncoder({256, 0}), std::invalid_argument);
    EXPECT_NO_THROW(HexEncoder({255, 0}));
}

// The room asked for a large input holds at least two digits a byte and a record's overhead for
// every 32 bytes; where that much cannot be held in memory (at 32 bits), the size is refused. It
// must never be a size that wrapped round to a small one.
TEST(Encoder, RoomForALargeInputNeverWrapsRound) {
    const HexEncoder encoder;
    const std::uint64_t sizes[] = {std::uint64_t{1} << 30, 0x73333333 /* 1.8 GiB */, 0xFFFFFFFF,
                                   kAddressSpace};
    for (const std::uint64_t size : sizes) {
        if (size > std::numeric_limits<std::size_t>::max())
            continue;
        const std::uint64_t least = 2 * size + size / 32 * kRecordOverhead;
        if (least > std::numeric_limits<std::size_t>::max()) {
            EXPECT_THROW(encoder.max_text_size(static_cast<std::size_t>(size)), std::length_error)
                << size << " bytes";
        } else {
            EXPECT_GE(encoder.max_text_size(static_cast<std::size_t>(size)), least)
                << size << " bytes";
        }
    }
}

// Nothing over 4 GiB can be addressed, and at 32 bits the text of 1.8 GiB cannot be held: the
// whole-image encoder refuses such a size before it touches a byte, instead of writing the text
// of the whole image into a buffer sized by a wrapped-round number.
TEST(Encoder, WholeImageEncoderRefusesATextTooLargeForMemory) {
    const std::uint8_t byte = 0;
    const std::uint64_t too_large =
        sizeof(std::size_t) < sizeof(std::uint64_t) ? 0x73333333 : kAddressSpace + 1;
    EXPECT_THROW(encode_hex(&byte, static_cast<std::size_t>(too_large)), std::length_error);
    EXPECT_THROW(HexEncoder().max_text_size(static_cast<std::size_t>(too_large)),
                 std::length_error);
}

#ifndef _WIN32
// objcopy is an Intel HEX reader written by others: what it reads back must be the input.
struct ReadBackCase {
    std::size_t size;
    EncoderOptions options;
};

void PrintTo(const ReadBackCase& c, std::ostream* os) {
    *os << c.size << " bytes, records of " << c.options.record_size << ", base 0x" << std::hex
        << c.options.base_address;
}

class ObjcopyReadsBack : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(ObjcopyReadsBack, TheInputBytes) {
    const auto& c = GetParam();
    testing::TempFolder folder;
    const Bytes input = testing::random_bytes(c.size, static_cast<std::uint32_t>(c.size));
    testing::write_file(folder / "in.hex", encode(input, c.options));
    const std::string command = "objcopy -I ihex -O binary '" + (folder / "in.hex").string() +
                                "' '" + (folder / "out.bin").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string back = testing::read_file(folder / "out.bin");
    EXPECT_TRUE(back == std::string(input.begin(), input.end())) << "read back " << back.size();
}

INSTANTIATE_TEST_SUITE_P(
    Encoder, ObjcopyReadsBack,
    ::testing::Values(ReadBackCase{1, {}}, ReadBackCase{40, {}}, ReadBackCase{65535, {}},
                      ReadBackCase{65536, {}}, ReadBackCase{65537, {}}, ReadBackCase{300000, {}},
                      ReadBackCase{300000, {17, 0}}, ReadBackCase{300000, {255, 0}},
                      ReadBackCase{200000, {32, 0x0800FFF0}}, ReadBackCase{70000, {7, 0x1FFFF}},
                      ReadBackCase{3 * 1024 * 1024 + 3, {}}));
#endif

}  // namespace
}  // namespace kovalde
