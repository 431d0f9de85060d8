// The strict reader must refuse every way a HEX text can be subtly wrong; otherwise the tests and
// fuzzers that rely on it would pass text that a programmer's tool reads differently.

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/hex_reader.h"

namespace kovalde::testing {
namespace {

const std::string kEnd = ":00000001FF\r\n";

TEST(HexReaderTest, ReadsDataAcrossSegments) {
    const HexImage image = read_hex(
        ":020000040001F9\r\n:01FFFF0011F0\r\n:020000040002F8\r\n"
        ":0100000022DD\r\n" +
        kEnd);
    EXPECT_EQ(image.start_address, 0x1FFFFu);
    EXPECT_EQ(image.bytes, (std::vector<std::uint8_t>{0x11, 0x22}));
    ASSERT_EQ(image.records.size(), 2u);
    EXPECT_EQ(image.records[1].address, 0x20000u);
}

TEST(HexReaderTest, ReadsAnEmptyImage) {
    EXPECT_TRUE(read_hex(kEnd).bytes.empty());
}

struct BadText {
    const char* name;
    std::string text;
};

void PrintTo(const BadText& bad, std::ostream* out) {
    *out << bad.name;
}

class HexReaderRefusesTest : public ::testing::TestWithParam<BadText> {};

TEST_P(HexReaderRefusesTest, Refuses) {
    EXPECT_THROW(read_hex(GetParam().text), HexFormatError);
}

INSTANTIATE_TEST_SUITE_P(
    Bad, HexReaderRefusesTest,
    ::testing::Values(
        BadText{"NothingAtAll", ""}, BadText{"LowerCaseDigit", ":03000000010203f7\r\n" + kEnd},
        BadText{"LineFeedOnly", ":03000000010203F7\n" + kEnd},
        BadText{"NoFinalLineEnd", ":03000000010203F7\r\n:00000001FF"},
        BadText{"BlankLine", ":03000000010203F7\r\n\r\n" + kEnd},
        BadText{"StrayCarriageReturn", ":0300000001\r0203F7\r\n" + kEnd},
        BadText{"WrongChecksum", ":03000000010203F8\r\n" + kEnd},
        BadText{"CountDisagreesWithLength", ":04000000010203F6\r\n" + kEnd},
        BadText{"OddDigitCount", ":03000000010203F7A\r\n" + kEnd},
        BadText{"GapBetweenRecords", ":0100000055AA\r\n:010002006697\r\n" + kEnd},
        BadText{"Overlap", ":0100000055AA\r\n:0100000055AA\r\n" + kEnd},
        BadText{"EmptyDataRecord", ":0000000000\r\n" + kEnd},
        BadText{"RecordCrossing64KiB", ":02FFFF000102FD\r\n" + kEnd},
        BadText{"MissingAddressRecord", ":01FFFF0011F0\r\n:0100000022DD\r\n" + kEnd},
        BadText{"AddressRecordInsideASegment", ":0100000055AA\r\n:020000040001F9\r\n" + kEnd},
        BadText{"AddressRecordChangingNothing", ":020000040000FA\r\n:0100000055AA\r\n" + kEnd},
        BadText{"AddressRecordWithoutData", ":020000040001F9\r\n" + kEnd},
        BadText{"OtherRecordType", ":0400000300000000F9\r\n" + kEnd},
        BadText{"NoEndRecord", ":03000000010203F7\r\n"}, BadText{"TwoEndRecords", kEnd + kEnd},
        BadText{"DataAfterTheEnd", kEnd + ":03000000010203F7\r\n"}),
    [](const ::testing::TestParamInfo<BadText>& info) { return info.param.name; });

}  // namespace
}  // namespace kovalde::testing
