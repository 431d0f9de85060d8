#include "core/formats/srec_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/hex_lines.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {
// Named too, so that these helpers stand apart from the other readers' tests built beside them.
namespace srec_reading {

using testing::Bytes;
using testing::srec_line;

// What the reader reported, in order, as text that a failure shows plainly.
struct Recorder : DataSink {
    void data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        std::string text = "line " + std::to_string(line) + " data " + std::to_string(address);
        for (std::size_t i = 0; i < size; ++i)
            text += " " + std::to_string(bytes[i]);
        events.push_back(text);
    }
    void header(std::uint64_t line, const std::uint8_t* bytes, std::size_t size) override {
        events.push_back("line " + std::to_string(line) + " header " +
                         std::string(bytes, bytes + size));
    }
    void start_address(std::uint64_t line, const StartAddress& start) override {
        events.push_back("line " + std::to_string(line) + " start " + std::to_string(start.value));
    }
    std::vector<std::string> events;
};

// Reads `text` in blocks of `block` characters (all at once for 0).
std::vector<std::string> read(const std::string& text, std::size_t block = 0,
                              bool* after_end = nullptr, bool* records_after_end = nullptr) {
    Recorder recorder;
    SrecReader reader(recorder);
    if (block == 0)
        block = text.size() + 1;
    for (std::size_t at = 0; at < text.size(); at += block)
        reader.feed(text.data() + at, std::min(block, text.size() - at));
    reader.finish();
    if (after_end)
        *after_end = reader.text_after_end();
    if (records_after_end)
        *records_after_end = reader.records_after_end();
    return recorder.events;
}

std::string error_of(const std::string& text, std::size_t block = 0) {
    try {
        read(text, block);
    } catch (const SrecReadError& error) {
        const std::string what = error.what();
        EXPECT_EQ(what.rfind("line " + std::to_string(error.line()) + ": ", 0), 0u) << what;
        return what;
    }
    return "read without complaint";
}

const Bytes kHello = {'h', 'i'};

TEST(SrecInput, ReadsEachAddressSizeHeaderCountAndStart) {
    struct Case {
        char data_type;
        char end_type;
        std::uint32_t address;
        std::uint32_t start;
    };
    for (const Case c : {Case{'1', '9', 0xFFF0, 0x1234}, Case{'2', '8', 0xFFFFF0, 0x123456},
                         Case{'3', '7', 0xFFFFFFF0, 0x08000101}}) {
        const std::string text =
            srec_line('0', 0, kHello) + srec_line(c.data_type, c.address, {1, 2, 3}) +
            srec_line(c.data_type, 0x10, {}) +  // no data: nothing reported
            srec_line(c.data_type, 0x20, {4}) + srec_line('5', 3) + srec_line(c.end_type, c.start);
        const std::vector<std::string> expected = {
            "line 1 header hi", "line 2 data " + std::to_string(c.address) + " 1 2 3",
            "line 4 data 32 4", "line 6 start " + std::to_string(c.start)};
        EXPECT_EQ(read(text), expected) << "S" << c.data_type;
    }
}

TEST(SrecInput, TakesMixedSizesAnyOrderEitherCaseEitherLineEndAndBlankLines) {
    std::string low = srec_line('1', 0x0010, {0xAB, 0xCD});
    for (auto& c : low)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    low[0] = 'S';
    const std::string text = "\n  \t \r\n" + srec_line('3', 0x08000000, {9}) + "\t\n" +
                             low.substr(0, low.size() - 2) + "\n" + "   \n" +
                             srec_line('2', 0x012345, {7}) + srec_line('0', 0) + "\r\n" +
                             srec_line('5', 3) + srec_line('9', 0);
    const std::vector<std::string> expected = {
        "line 3 data " + std::to_string(0x08000000) + " 9", "line 5 data 16 171 205",
        "line 7 data " + std::to_string(0x012345) + " 7", "line 8 header ", "line 11 start 0"};
    EXPECT_EQ(read(text), expected);
    // The last line may lack its line end, or have a CR alone; a termination record is optional
    // (srec_cat writes none when it knows no start address).
    const std::string data = srec_line('1', 0, {5});
    const std::string end = srec_line('9', 7);
    EXPECT_EQ(read(data + end.substr(0, end.size() - 2)).back(), "line 2 start 7");
    EXPECT_EQ(read(data + end.substr(0, end.size() - 1)).back(), "line 2 start 7");
    EXPECT_EQ(read(data + srec_line('5', 1)), std::vector<std::string>{"line 1 data 0 5"});
}

// S1 and S2 addresses are numbers, not offsets in a segment: a record runs on past FFFF and
// FFFFFF, as objcopy and srec_cat read it. Only the 32-bit address space ends.
TEST(SrecInput, RecordsRunOnPastTheirAddressWidth) {
    EXPECT_EQ(read(srec_line('1', 0xFFFF, {1, 2})),
              std::vector<std::string>{"line 1 data 65535 1 2"});
    EXPECT_EQ(read(srec_line('2', 0xFFFFFF, {1, 2})),
              std::vector<std::string>{"line 1 data 16777215 1 2"});
    EXPECT_EQ(read(srec_line('3', 0xFFFFFFFE, {1, 2})),
              std::vector<std::string>{"line 1 data 4294967294 1 2"});
    EXPECT_EQ(error_of(srec_line('3', 0xFFFFFFFF, {1, 2})),
              "line 1: data record runs past the end of the 32-bit address space (address "
              "FFFFFFFF, 2 bytes)");
}

// Blocks may end anywhere: inside a line, between CR and LF, on a longest record, inside a
// long blank line.
TEST(SrecInput, BlocksCutAnywhereReadTheSame) {
    Bytes big(252);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    // After the termination record: a record, a long blank line, and text that ends the reading.
    const std::string text = srec_line('0', 0, kHello) + srec_line('1', 0x100, big) +
                             std::string(700, ' ') + "\r\n" + srec_line('3', 0x08000000, {9}) +
                             "\n\n" + srec_line('7', 0x08000000) + srec_line('1', 0x300, big) +
                             std::string(700, '\t') + "\n" + "trailing" + srec_line('1', 0, {1});
    bool after_end = false;
    bool records_after_end = false;
    const auto whole = read(text, 0, &after_end, &records_after_end);
    EXPECT_TRUE(after_end);
    EXPECT_TRUE(records_after_end);
    ASSERT_EQ(whole.size(), 5u);
    for (std::size_t block = 1; block <= 600; ++block) {
        bool noted = false;
        EXPECT_EQ(read(text, block, &noted), whole) << "blocks of " << block;
        EXPECT_TRUE(noted) << "blocks of " << block;
    }
}

// Every character in every place of a record: a hex digit of either case reads as its value,
// anything else is named with its column.
TEST(SrecInput, EveryCharacterInEveryColumnOfARecord) {
    const std::string line = srec_line('3', 0x08001234, testing::random_bytes(20, 5));
    const std::string expected = read(line).front();
    for (std::size_t column = 3; column + 2 <= line.size(); ++column) {
        for (int code = 0; code < 256; ++code) {
            const char c = static_cast<char>(code);
            const char original = line[column - 1];
            if (c == original || c == '\n' || c == '\r')
                continue;
            const bool same_digit = std::toupper(static_cast<unsigned char>(c)) == original;
            std::string changed = line;
            changed[column - 1] = c;
            const std::string where =
                "column " + std::to_string(column) + " code " + std::to_string(code);
            try {
                const auto events = read(changed);
                ASSERT_TRUE(same_digit) << where;
                EXPECT_EQ(events.front(), expected) << where;
            } catch (const SrecReadError& error) {
                const std::string what = error.what();
                ASSERT_FALSE(same_digit) << where << ": " << what;
                const bool digit = std::isxdigit(static_cast<unsigned char>(c)) != 0;
                const std::string named = !digit        ? "at column " + std::to_string(column)
                                          : column <= 4 ? "count byte"
                                                        : "checksum";
                EXPECT_NE(what.find(named), std::string::npos) << where << ": " << what;
            }
        }
    }
}

// Records after a termination record are read, as srec_cat reads them: files put together from
// two, and tools that write the termination record before the last data, hold them. A line that
// is no record ends the reading there; blanks are nothing to note.
TEST(SrecInput, RecordsAfterTheTerminationRecordAreReadUpToTextThatIsNoRecord) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> events;
        bool records_after_end;
        bool text_after_end;
    };
    const std::string end = srec_line('9', 0);
    const Case cases[] = {
        {"blanks after the end", end + "\r\n \t\n\n", {"line 1 start 0"}, false, false},
        {"data after the end, then text",
         end + srec_line('1', 0, {1}) + "not a record\n" + srec_line('1', 9, {2}),
         {"line 1 start 0", "line 2 data 0 1"},
         true,
         true},
        // Two files put together, each with its header, count and termination record: each count
        // is that of its own part.
        {"two files put together",
         srec_line('0', 0, kHello) + srec_line('2', 0x10000, {1}) + srec_line('2', 0x10001, {2}) +
             srec_line('5', 2) + srec_line('8', 0x10000) + srec_line('0', 0, kHello) +
             srec_line('3', 0x08000000, {3}) + srec_line('5', 1) + srec_line('7', 0x08000000),
         {"line 1 header hi", "line 2 data 65536 1", "line 3 data 65537 2", "line 5 start 65536",
          "line 6 header hi", "line 7 data " + std::to_string(0x08000000) + " 3",
          "line 9 start " + std::to_string(0x08000000)},
         true,
         false},
        // A count after the end may count every data record before it, too.
        {"a count of all the data records",
         srec_line('1', 0, {1}) + end + srec_line('1', 1, {2}) + srec_line('5', 2),
         {"line 1 data 0 1", "line 2 start 0", "line 3 data 1 2"},
         true,
         false},
        {"a count and a termination record alone after the end",
         end + srec_line('5', 0) + end,
         {"line 1 start 0", "line 3 start 0"},
         false,
         false},
        // A line that starts with 'S' and no digit after the end is text, not a broken record.
        {"text that starts with S",
         end + "Sent by the build server\n" + srec_line('1', 0, {1}),
         {"line 1 start 0"},
         false,
         true}};
    for (const Case& c : cases) {
        for (const std::size_t block : {0u, 1u, 7u}) {
            bool after_end = false;
            bool records_after_end = false;
            EXPECT_EQ(read(c.text, block, &after_end, &records_after_end), c.events)
                << c.name << ", blocks of " << block;
            EXPECT_EQ(records_after_end, c.records_after_end) << c.name << ", blocks of " << block;
            EXPECT_EQ(after_end, c.text_after_end) << c.name << ", blocks of " << block;
        }
    }
}

// A line that is not blank is known to be no record at its 516th character (the longest record, a
// CR and one more): refused there, with nothing after it read, however long the rest. After the
// termination record such a line ends the reading there instead.
TEST(SrecInput, ALongLineIsJudgedWithoutReadingTheRestOfIt) {
    for (const std::string& start : {"S1" + std::string(514, '0'), "x" + std::string(515, '0')}) {
        Recorder recorder;
        SrecReader reader(recorder);
        for (std::size_t i = 0; i + 1 < start.size(); ++i)
            reader.feed(&start[i], 1);
        EXPECT_THROW(reader.feed(&start.back(), 1), SrecReadError) << start.substr(0, 10);
    }
    Recorder recorder;
    SrecReader reader(recorder);
    const std::string text =
        srec_line('1', 0x0100, {0x11}) + srec_line('9', 0) + "x" + std::string(515, '0');
    reader.feed(text.data(), text.size());
    EXPECT_TRUE(reader.text_after_end());
    reader.finish();
}

// A text that is wrong in one place, and the exact error, read whole and in blocks of 7.
struct MalformedCase {
    const char* name;
    std::string text;
    std::string message;
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class SrecMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(SrecMalformed, NamesTheLineAndWhatIsWrong) {
    EXPECT_EQ(error_of(GetParam().text), GetParam().message);
    EXPECT_EQ(error_of(GetParam().text, 7), GetParam().message) << "in blocks of 7";
}

const std::string kData = srec_line('1', 0x0100, {0x11, 0x22});  // line 1 of most cases
const std::string kEnd = srec_line('9', 0);

INSTANTIATE_TEST_SUITE_P(
    SrecInput, SrecMalformed,
    ::testing::Values(
        MalformedCase{"bad_checksum", kData + "S1050030023379\r\n" + kEnd,
                      "line 2: checksum is 79, expected 95"},
        MalformedCase{"bad_checksum_in_termination", kData + "S9030000FD\r\n",
                      "line 2: checksum is FD, expected FC"},
        MalformedCase{"odd_digit_count", kData + "S10500300233950\r\n" + kEnd,
                      "line 2: odd number of hex digits (13)"},
        MalformedCase{"count_byte_too_large", kData + "S1060030023395\n" + kEnd,
                      "line 2: count byte says 6 bytes follow, the line holds 5"},
        MalformedCase{"count_byte_too_small", kData + "S1040030023395\n" + kEnd,
                      "line 2: count byte says 4 bytes follow, the line holds 5"},
        MalformedCase{"no_count_byte", kData + "S1\n",
                      "line 2: data record (S1) without a count byte"},
        MalformedCase{"s1_too_short_for_its_address", "S10200FD\n",
                      "line 1: data record (S1) needs at least 3 bytes after its count byte "
                      "(address and checksum), the count byte says 2"},
        MalformedCase{"s3_too_short_for_its_address", "S304000000FB\n",
                      "line 1: data record (S3) needs at least 5 bytes after its count byte "
                      "(address and checksum), the count byte says 4"},
        MalformedCase{"reserved_s4", kData + srec_line('4', 0) + kEnd,
                      "line 2: record type S4 is reserved, not used in files"},
        MalformedCase{"type_not_a_digit", kData + "SA030000FC\n",
                      "line 2: 'A' at column 2 is not a record type (0 to 9)"},
        MalformedCase{"s_alone", kData + "S\n",
                      "line 2: ends after the 'S', without a record type"},
        MalformedCase{"lower_case_s", "s1030000FC\n", "line 1: starts with 's', expected 'S'"},
        MalformedCase{"intel_hex", ":0300300002337A1E\r\n",
                      "line 1: starts with ':', expected 'S'"},
        MalformedCase{"leading_space", " " + kData, "line 1: starts with byte 0x20, expected 'S'"},
        MalformedCase{"bad_digit", "S1050G30023395\r\n",
                      "line 1: 'G' at column 6 is not a hex digit"},
        MalformedCase{"trailing_space", "S105003002339 5\r\n",
                      "line 1: byte 0x20 at column 14 is not a hex digit"},
        MalformedCase{"carriage_return_alone", kData + "S1050030023395\rS9030000FC\r\n",
                      "line 2: ends in a CR alone; lines end in LF or CR LF"},
        MalformedCase{"carriage_returns_alone_throughout",
                      "S1050030023395\r" + std::string(2000, '\r'),
                      "line 1: ends in a CR alone; lines end in LF or CR LF"},
        MalformedCase{"carriage_return_alone_in_a_blank_line", kData + "  \r  \n",
                      "line 2: ends in a CR alone; lines end in LF or CR LF"},
        MalformedCase{"too_long", "S1" + std::string(600, '0') + "\n",
                      "line 1: longer than the longest record (514 characters)"},
        MalformedCase{"too_long_and_not_a_record", std::string(600, 'x') + "\n",
                      "line 1: starts with 'x', expected 'S'"},
        MalformedCase{"count_record_says_too_many", kData + kData + srec_line('5', 3) + kEnd,
                      "line 3: count record (S5) says 3 data records, 2 come before it"},
        MalformedCase{"count_record_says_too_few", kData + kData + srec_line('6', 1) + kEnd,
                      "line 3: count record (S6) says 1 data record, 2 come before it"},
        MalformedCase{"count_record_after_the_end_says_neither",
                      kData + kEnd + kData + kData + srec_line('5', 1) + kEnd,
                      "line 5: count record (S5) says 1 data record, 3 come before it (2 after "
                      "the termination record on line 2)"},
        MalformedCase{"bad_checksum_after_the_end", kData + kEnd + "S1050030023379\r\n",
                      "line 3: checksum is 79, expected 95"},
        MalformedCase{"count_wider_than_4_bytes", kData + srec_line('5', 0, {0, 0, 1}),
                      "line 2: count record (S5) holds a count of 5 bytes, expected 2 to 4"},
        MalformedCase{"count_of_s6_narrower_than_3_bytes", kData + "S6030001FB\n",
                      "line 2: count record (S6) needs at least 4 bytes after its count byte "
                      "(address and checksum), the count byte says 3"},
        MalformedCase{"wide_count_with_a_wrong_value", kData + srec_line('5', 0, {0, 2}),
                      "line 2: count record (S5) says 2 data records, 1 come before it"},
        MalformedCase{"termination_with_data", kData + srec_line('7', 0, {1, 2}),
                      "line 2: termination record (S7) holds 2 data bytes, expected none"},
        MalformedCase{"empty_text", "", "line 1: the text is empty, with no records"},
        MalformedCase{"blank_lines_alone", "\r\n  \n\n",
                      "line 3: the text ends here without any record"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first bad line is the one named, even when a later one is bad as well.
TEST(SrecInput, TheFirstBadLineIsNamed) {
    try {
        read(kData + kData + "S1050030023396\r\nS1zz\r\n");
        FAIL() << "read without complaint";
    } catch (const SrecReadError& error) {
        EXPECT_EQ(error.line(), 3u);
    }
}

}  // namespace srec_reading
}  // namespace
}  // namespace kovalde
