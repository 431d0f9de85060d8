// The strict reader must refuse every way a HEX text can be subtly wrong; otherwise the tests and
// fuzzers that rely on it would pass text that a programmer's tool reads differently.

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/hex_reader.h"

namespace kovalde::testing {
namespace {

// Closes most of the texts below, so that a refused one fails for its own fault and not for a
// missing end.
const std::string kEnd = ":00000001FF\r\n";

// The first address record comes before any data and may jump straight to segment 1. The byte at
// 0x1FFFF is the last of that segment, so the next record has to start at 0x20000, and the second
// address record is accepted just there.
TEST(HexReaderTest, ReadsDataAcrossSegments) {
    const HexImage image = read_hex(
        ":020000040001F9\r\n:01FFFF0011F0\r\n:020000040002F8\r\n"
        ":0100000022DD\r\n" +
        kEnd);
    EXPECT_EQ(image.start_address, 0x1FFFFu);
    EXPECT_EQ(image.bytes, (std::vector<std::uint8_t>{0x11, 0x22}));
    // An ASSERT, because records[1] below must not be read when there are fewer than two records.
    ASSERT_EQ(image.records.size(), 2u);
    EXPECT_EQ(image.records[1].address, 0x20000u);
}

// The end record alone is a valid text: the reader asks for no data.
TEST(HexReaderTest, ReadsAnEmptyImage) {
    EXPECT_TRUE(read_hex(kEnd).bytes.empty());
}

// A text the reader must refuse, and its complaint: the line and the rule that was broken. A
// complaint about another rule would mean that the case no longer tests the one it is named for.
struct BadText {
    // Also becomes the last part of the test's name, so it must be unique and hold nothing but
    // letters, digits and underscores.
    const char* name;
    std::string text;
    // The whole of what() as it must read, line number included, so rewording a message in the
    // reader means changing it here too.
    const char* complaint;
};

// GoogleTest finds this function by its argument's type and prints the name in place of the
// struct's contents.
void PrintTo(const BadText& bad, std::ostream* out) {
    *out << bad.name;
}

class HexReaderRefusesTest : public ::testing::TestWithParam<BadText> {};

// A text that is wrongly accepted reaches ADD_FAILURE, which notes the failure without throwing.
// An exception of another type is not caught here, and GoogleTest reports it as a failure.
TEST_P(HexReaderRefusesTest, NamingTheLineAndTheRule) {
    try {
        read_hex(GetParam().text);
        ADD_FAILURE() << "accepted";
    } catch (const HexFormatError& error) {
        // The conversion to std::string makes this compare the characters; two plain char pointers
        // would be compared by address.
        EXPECT_EQ(std::string(error.what()), GetParam().complaint);
    }
}

// The reader stops at the first broken rule, so a text has to pass the checks that come before the
// one it is meant for. The record crossing 64 KiB, for instance, carries a right checksum: 02 + FF
// + FF + 00 + 01 + 02 + FD is 0x300. In the gap case one byte at address 0 makes the reader expect
// 1, and the next record says 2. A new case needs the same care with its count and checksum.
INSTANTIATE_TEST_SUITE_P(
    Bad, HexReaderRefusesTest,
    ::testing::Values(
        BadText{"NothingAtAll", "", "line 1: the end record is missing"},
        BadText{"LowerCaseDigit", ":03000000010203f7\r\n" + kEnd,
                "line 1: holds 'f7', not two upper-case digits"},
        BadText{"LineFeedOnly", ":03000000010203F7\n" + kEnd, "line 1: does not end in CR LF"},
        BadText{"NoFinalLineEnd", ":03000000010203F7\r\n:00000001FF",
                "line 2: does not end in CR LF"},
        BadText{"BlankLine", ":03000000010203F7\r\n\r\n" + kEnd, "line 2: does not start with ':'"},
        BadText{"StrayCarriageReturn", ":0300000001\r0203F7\r\n" + kEnd,
                "line 1: holds a stray CR"},
        BadText{"WrongChecksum", ":03000000010203F8\r\n" + kEnd, "line 1: wrong checksum"},
        BadText{"CountDisagreesWithLength", ":04000000010203F6\r\n" + kEnd,
                "line 1: its byte count does not match its length"},
        BadText{"OddDigitCount", ":03000000010203F7A\r\n" + kEnd, "line 1: has 17 digits"},
        BadText{"GapBetweenRecords", ":0100000055AA\r\n:010002006697\r\n" + kEnd,
                "line 2: address 2, expected 1"},
        BadText{"Overlap", ":0100000055AA\r\n:0100000055AA\r\n" + kEnd,
                "line 2: address 0, expected 1"},
        BadText{"EmptyDataRecord", ":0000000000\r\n" + kEnd, "line 1: an empty data record"},
        BadText{"RecordCrossing64KiB", ":02FFFF000102FD\r\n" + kEnd,
                "line 1: a data record crosses a 64 KiB boundary"},
        BadText{"MissingAddressRecord", ":01FFFF0011F0\r\n:0100000022DD\r\n" + kEnd,
                "line 2: address 0, expected 65536"},
        BadText{"AddressRecordInsideASegment", ":0100000055AA\r\n:020000040001F9\r\n" + kEnd,
                "line 2: an address record where no segment begins"},
        BadText{"AddressRecordChangingNothing", ":020000040000FA\r\n:0100000055AA\r\n" + kEnd,
                "line 1: an address record that changes nothing"},
        BadText{"TwoAddressRecordsInARow", ":020000040001F9\r\n:020000040002F8\r\n" + kEnd,
                "line 2: two address records in a row"},
        BadText{"AddressRecordOfThreeBytes", ":0300000400010AEE\r\n" + kEnd,
                "line 1: a malformed address record"},
        BadText{"AddressRecordWithoutData", ":020000040001F9\r\n" + kEnd,
                "line 2: an address record without data"},
        BadText{"OtherRecordType", ":0400000300000000F9\r\n" + kEnd, "line 1: record type 3"},
        BadText{"EndRecordWithAnAddress", ":00000101FE\r\n", "line 1: a malformed end record"},
        BadText{"NoEndRecord", ":03000000010203F7\r\n", "line 2: the end record is missing"},
        BadText{"TwoEndRecords", kEnd + kEnd, "line 2: follows the end record"},
        BadText{"DataAfterTheEnd", kEnd + ":03000000010203F7\r\n",
                "line 2: follows the end record"}),
    [](const ::testing::TestParamInfo<BadText>& info) { return info.param.name; });

}  // namespace
}  // namespace kovalde::testing
