#include "core/formats/hex_reader.h"

#include <cctype>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/formats/hex_record.h"
#include "core/image/binary_image.h"
#include "tests/support/hex_lines.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_reading.h"

namespace kovalde {
namespace {

using testing::Bytes;
using testing::hex_line;
using testing::kHexEnd;

// What the reader reported, in order, as text that a failure shows plainly.
struct Recorder : DataSink {
    void data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        std::string text = "line " + std::to_string(line) + " data " + std::to_string(address);
        for (std::size_t i = 0; i < size; ++i)
            text += " " + std::to_string(bytes[i]);
        events.push_back(text);
    }
    void start_address(std::uint64_t line, const StartAddress& start) override {
        events.push_back("line " + std::to_string(line) +
                         (start.segmented ? " start 03 " : " start 05 ") +
                         std::to_string(start.value) + " linear " + std::to_string(start.linear()));
    }
    std::vector<std::string> events;
};

// Reads `text` in blocks of `block` characters (all at once for 0).
std::vector<std::string> read(const std::string& text, std::size_t block = 0,
                              bool* after_end = nullptr) {
    Recorder recorder;
    HexReader reader(recorder);
    if (block == 0)
        block = text.size() + 1;
    for (std::size_t at = 0; at < text.size(); at += block)
        reader.feed(text.data() + at, std::min(block, text.size() - at));
    reader.finish();
    if (after_end)
        *after_end = reader.text_after_end();
    return recorder.events;
}

TEST(HexInput, ReadsEveryRecordTypeAndAppliesTheAddresses) {
    const std::string text = hex_line(0, 0x0010, {1, 2}) +     // line 1
                             hex_line(2, 0, {0x12, 0x34}) +    // segment 0x1234: base 0x12340
                             hex_line(0, 0xFFFF, {3}) +        // 0x12340 + 0xFFFF
                             hex_line(4, 0, {0x08, 0x00}) +    // linear: base 0x08000000
                             hex_line(0, 0x0100, {4, 5, 6}) +  // line 5
                             hex_line(0, 0x0200, {}) +         // empty data: nothing
                             hex_line(3, 0, {0x12, 0x34, 0x00, 0x05}) +  // CS 0x1234, IP 5
                             hex_line(5, 0, {0x08, 0x00, 0x01, 0x01}) +
                             hex_line(2, 0, {0x00, 0x00}) +  // back to base 0
                             hex_line(0, 0x0020, {7}) + kHexEnd;
    const std::vector<std::string> expected = {
        "line 1 data 16 1 2",
        "line 3 data " + std::to_string(0x12340 + 0xFFFF) + " 3",
        "line 5 data " + std::to_string(0x08000100) + " 4 5 6",
        "line 7 start 03 " + std::to_string(0x12340005) + " linear " + std::to_string(0x12345),
        "line 8 start 05 " + std::to_string(0x08000101) + " linear " + std::to_string(0x08000101),
        "line 10 data 32 7",
    };
    EXPECT_EQ(read(text), expected);
}

TEST(HexInput, TakesEitherLetterCaseAndEitherLineEnd) {
    // ":0300300002337A1E" is the classic example; its lower-case twin, then LF alone.
    const std::string text = ":0300300002337A1E\r\n:0300300002337a1e\n:00000001ff\n";
    const std::vector<std::string> expected = {"line 1 data 48 2 51 122",
                                               "line 2 data 48 2 51 122"};
    EXPECT_EQ(read(text), expected);
    // The last line may lack its line end.
    EXPECT_EQ(read(":0300300002337A1E\n:00000001FF"), std::vector<std::string>{expected[0]});
    EXPECT_EQ(read(":0300300002337A1E\n:00000001FF\r"), std::vector<std::string>{expected[0]});
}

// Blocks may end anywhere, inside a line, between CR and LF, or on a longest record.
TEST(HexInput, BlocksCutAnywhereReadTheSame) {
    Bytes big(255);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    // Blank lines among them, one longer than the longest record.
    const std::string text = hex_line(4, 0, {0x00, 0x01}) + hex_line(0, 0xFF00, big) + "\r\n" +
                             ":0300300002337a1e\n" + " \t" + std::string(600, ' ') + "\r\n" +
                             hex_line(0, 0, {9}) + kHexEnd + "trailing";
    bool after_end = false;
    const auto whole = read(text, 0, &after_end);
    EXPECT_TRUE(after_end);
    ASSERT_EQ(whole.size(), 3u);
    for (std::size_t block = 1; block <= 600; ++block) {
        bool noted = false;
        EXPECT_EQ(read(text, block, &noted), whole) << "blocks of " << block;
        EXPECT_TRUE(noted) << "blocks of " << block;
    }
}

// A line too long to keep whole is judged by what was seen of it, wherever the blocks end: a CR
// right before its LF ends it, one inside it does not.
TEST(HexInput, ALineTooLongToKeepIsJudgedAlikeInAnyBlocks) {
    const std::string too_long = "longer than the longest record (521 characters)";
    const std::pair<std::string, std::string> cases[] = {
        {":" + std::string(600, '0') + "\r\n", too_long},
        {":" + std::string(600, '0') + "\n", too_long},
        {":" + std::string(300, '0') + "\r" + std::string(300, '0') + "\r\n",
         "a CR stands inside the line: lines end in LF or CR LF, not in CR alone"},
        {std::string(600, ' ') + ":00000001FF\r\n", "starts with byte 0x20, expected ':'"},
        {"\t" + std::string(600, '\r') + ":00000001FF\r\n",
         "a CR stands inside the line: lines end in LF or CR LF, not in CR alone"},
        {"x" + std::string(600, '0') + "\r\n", "starts with 'x', expected ':'"}};
    for (const auto& [line, reason] : cases) {
        const std::string text = hex_line(0, 0, {1}) + line + kHexEnd;
        for (const std::size_t block : {0u, 1u, 2u, 7u, 300u, 520u, 521u, 522u, 523u, 600u}) {
            try {
                read(text, block);
                ADD_FAILURE() << "read without complaint, blocks of " << block;
            } catch (const HexReadError& error) {
                EXPECT_EQ(std::string(error.what()), "line 2: " + reason)
                    << "blocks of " << block << ", line " << ::testing::PrintToString(line);
            }
        }
    }
}

// A line that is not blank is known to be no record at its 523rd character (the longest record, a
// CR and one more): refused there, with nothing after it read, however long the rest.
TEST(HexInput, ALongLineIsRefusedWithoutReadingTheRestOfIt) {
    for (const std::string& start : {":" + std::string(522, '0'), "x" + std::string(522, '0'),
                                     std::string(100, ' ') + ":" + std::string(422, '0')}) {
        Recorder recorder;
        HexReader reader(recorder);
        const std::string first = hex_line(0, 0, {1});
        reader.feed(first.data(), first.size());
        for (std::size_t i = 0; i + 1 < start.size(); ++i)
            reader.feed(&start[i], 1);
        EXPECT_THROW(reader.feed(&start.back(), 1), HexReadError) << start.substr(0, 110);
    }
}

// Every character in every place of a long record: a hex digit of either case reads as its value,
// anything else is named with its column, wherever the digits are taken sixteen at a time.
TEST(HexInput, EveryCharacterInEveryColumnOfARecord) {
    const Bytes bytes = testing::random_bytes(32, 51);
    const std::string line = hex_line(0, 0, bytes);  // ":20000000" + 64 digits + checksum + CR LF
    const std::string expected = read(line + kHexEnd).front();
    for (std::size_t column = 10; column < 10 + 64; ++column) {
        for (int code = 0; code < 256; ++code) {
            const char c = static_cast<char>(code);
            const char original = line[column - 1];
            const bool same_digit = std::toupper(static_cast<unsigned char>(c)) == original;
            if (c == original || c == '\n')
                continue;
            std::string changed = line;
            changed[column - 1] = c;
            try {
                const auto events = read(changed + kHexEnd);
                ASSERT_TRUE(same_digit) << "column " << column << " code " << code;
                EXPECT_EQ(events.front(), expected) << "column " << column << " code " << code;
            } catch (const HexReadError& error) {
                const std::string what = error.what();
                ASSERT_FALSE(same_digit) << "column " << column << " code " << code << ": " << what;
                const bool digit = std::isxdigit(static_cast<unsigned char>(c)) != 0;
                EXPECT_NE(what.find(digit       ? "checksum"
                                    : c == '\r' ? "a CR stands inside the line"
                                                : "at column " + std::to_string(column)),
                          std::string::npos)
                    << "column " << column << " code " << code << ": " << what;
            }
        }
    }
}

// Files that people have edited hold blank lines anywhere: empty, spaces and tabs, a CR alone,
// longer than any record. They are skipped, and still counted, so later lines keep their numbers.
TEST(HexInput, SkipsBlankLinesAnywhere) {
    const std::string blank_lines[] = {"\n",     "\r\n",   "  \t \r\n",
                                       "\r\r\n", "\f\v\n", std::string(2000, ' ') + "\n"};
    for (const auto& blank : blank_lines) {
        const std::string text = blank + hex_line(0, 0x10, {1}) + blank + blank +
                                 hex_line(0, 0x20, {2}) + blank + kHexEnd + blank;
        const std::vector<std::string> expected = {"line 2 data 16 1", "line 5 data 32 2"};
        for (const std::size_t block : {0u, 1u, 7u, 600u}) {
            bool after_end = true;
            EXPECT_EQ(read(text, block, &after_end), expected)
                << "blank line " << ::testing::PrintToString(blank) << ", blocks of " << block;
            EXPECT_FALSE(after_end) << "a blank line after the end is nothing to note";
        }
        try {
            read(blank + hex_line(0, 0x10, {1}) + blank + ":zz\r\n");
            FAIL() << "read without complaint";
        } catch (const HexReadError& error) {
            EXPECT_EQ(error.line(), 4u) << ::testing::PrintToString(blank);
        }
    }
}

// After an extended linear address record, a record that runs past offset FFFF carries its bytes
// on into the next 64 KiB, as srec_cat writes it for data that does not start on a boundary.
TEST(HexInput, ALinearRecordRunsOnIntoTheNextSegment) {
    const std::string text = hex_line(4, 0, {0x08, 0x00}) + hex_line(0, 0xFFFE, {1, 2, 3, 4}) +
                             hex_line(4, 0, {0xFF, 0xFF}) + hex_line(0, 0xFFFC, {5, 6, 7, 8}) +
                             kHexEnd;
    const std::vector<std::string> expected = {
        "line 2 data " + std::to_string(0x0800FFFE) + " 1 2 3 4",
        "line 4 data " + std::to_string(0xFFFFFFFC) + " 5 6 7 8"};
    EXPECT_EQ(read(text), expected);
    EXPECT_EQ(
        testing::text_to_binary(text.substr(0, text.find(hex_line(4, 0, {0xFF, 0xFF}))) + kHexEnd),
        (Bytes{1, 2, 3, 4}));
}

TEST(HexInput, TextAfterTheEndRecordIsNotedButNotRead) {
    bool after_end = true;
    read(kHexEnd + "\r\n\n", 0, &after_end);
    EXPECT_FALSE(after_end) << "line ends alone are nothing to note";

    const auto events = read(kHexEnd + hex_line(0, 0, {1}) + "not a record\n", 0, &after_end);
    EXPECT_TRUE(after_end);
    EXPECT_TRUE(events.empty());
}

// A text that is wrong in one place, read through to a binary image, and the exact error.
struct MalformedCase {
    const char* name;
    std::string text;
    std::string message;
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class HexMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(HexMalformed, NamesTheLineAndWhatIsWrong) {
    try {
        testing::text_to_binary(GetParam().text);
        FAIL() << "read without complaint";
    } catch (const HexReadError& error) {
        EXPECT_EQ(error.what(), GetParam().message);
    }
}

const std::string kData = hex_line(0, 0x0100, {0x11, 0x22});  // line 1 of most cases
const std::string kCrAlone =
    "a CR stands inside the line: lines end in LF or CR LF, not in CR alone";

INSTANTIATE_TEST_SUITE_P(
    HexInput, HexMalformed,
    ::testing::Values(
        MalformedCase{"bad_checksum", kData + ":0300300002337A1F\r\n" + kHexEnd,
                      "line 2: checksum is 1F, expected 1E"},
        MalformedCase{"odd_digit_count", kData + ":0300300002337A1E0\r\n" + kHexEnd,
                      "line 2: odd number of hex digits (17)"},
        MalformedCase{"length_byte_too_large", kData + ":0400300002337A1D\n" + kHexEnd,
                      "line 2: length byte says 4 data bytes, the line holds 3"},
        MalformedCase{"length_byte_too_small", kData + ":0100300002337A20\n" + kHexEnd,
                      "line 2: length byte says 1 data byte, the line holds 3"},
        MalformedCase{"unknown_type", kData + hex_line(6, 0, {1}) + kHexEnd,
                      "line 2: unknown record type 06"},
        MalformedCase{"missing_end_record", kData + kData + kData,
                      "line 3: the text ends here without an end record (type 01)"},
        MalformedCase{"empty_text", "", "line 1: the text is empty, with no end record"},
        MalformedCase{
            "overlap_with_other_bytes",
            kData + hex_line(0, 0x0200, {1}) + hex_line(0, 0x00FF, {0, 0x11, 0x5A}) + kHexEnd,
            "line 3: data at 0x00000101 is 5A, but line 1 gave it 22"},
        MalformedCase{"overlap_with_other_bytes_out_of_order",
                      hex_line(0, 0x0100, {1, 2, 3, 4}) + hex_line(0, 0x00F0, {9}) +
                          hex_line(0, 0x0102, {3, 5}) + kHexEnd,
                      "line 3: data at 0x00000103 is 05, but line 1 gave it 04"},
        MalformedCase{"no_colon", kData + "0300300002337A1E\r\n" + kHexEnd,
                      "line 2: starts with '0', expected ':'"},
        MalformedCase{"leading_space", " " + kData + kHexEnd,
                      "line 1: starts with byte 0x20, expected ':'"},
        MalformedCase{"bad_digit", ":03003G0002337A1E\r\n" + kHexEnd,
                      "line 1: 'G' at column 7 is not a hex digit"},
        MalformedCase{"trailing_space", ":0300300002337A1E \r\n" + kHexEnd,
                      "line 1: byte 0x20 at column 18 is not a hex digit"},
        MalformedCase{"carriage_return_alone", ":0300300002337A1E\r:00000001FF\r\n",
                      "line 1: " + kCrAlone},
        MalformedCase{"carriage_return_alone_in_a_long_text",
                      [] {
                          std::string text;
                          for (int i = 0; i < 40; ++i)
                              text += kData.substr(0, kData.size() - 1);
                          return text + ":00000001FF\r";
                      }(),
                      "line 1: " + kCrAlone},
        MalformedCase{"carriage_return_alone_after_blank_lines",
                      "\r\n" + std::string(700, '\r') + kData.substr(0, kData.size() - 1) + kHexEnd,
                      "line 2: " + kCrAlone},
        MalformedCase{"only_blank_lines", "\r\n \n\n",
                      "line 3: the text holds no record, and no end record"},
        MalformedCase{"long_blank_start_then_a_record", std::string(600, ' ') + kData + kHexEnd,
                      "line 1: starts with byte 0x20, expected ':'"},
        MalformedCase{"too_short", kData + ":00000001\n" + kHexEnd,
                      "line 2: too short for a record (8 hex digits, a record has at least 10)"},
        MalformedCase{"too_long", ":" + std::string(600, '0') + "\n",
                      "line 1: longer than the longest record (521 characters)"},
        MalformedCase{"end_record_with_data", kData + hex_line(1, 0, {0}),
                      "line 2: end record holds 1 data byte, expected none"},
        MalformedCase{"linear_address_record_of_three_bytes", hex_line(4, 0, {0, 1, 2}) + kHexEnd,
                      "line 1: extended linear address record holds 3 data bytes, expected 2"},
        MalformedCase{"segment_address_record_of_one_byte", hex_line(2, 0, {0}) + kHexEnd,
                      "line 1: extended segment address record holds 1 data byte, expected 2"},
        MalformedCase{"start_address_record_of_two_bytes", hex_line(5, 0, {0, 1}) + kHexEnd,
                      "line 1: start linear address record holds 2 data bytes, expected 4"},
        MalformedCase{"record_across_a_segment_end_with_no_address_record",
                      kData + hex_line(0, 0xFFF8, Bytes(16, 0)) + kHexEnd,
                      "line 2: data record runs past offset FFFF (offset FFF8, 16 data bytes), "
                      "with no extended address record before it: readers disagree on whether "
                      "its bytes wrap to offset 0000 or go on into the next 64 KiB, so it is "
                      "refused"},
        MalformedCase{"record_across_a_segment_end_after_a_segment_address",
                      hex_line(4, 0, {0, 1}) + hex_line(2, 0, {0x10, 0}) +
                          hex_line(0, 0xFFFF, Bytes(2, 0)) + kHexEnd,
                      "line 3: data record runs past offset FFFF (offset FFFF, 2 data bytes), "
                      "after an extended segment address record (type 02): readers disagree on "
                      "whether its bytes wrap to offset 0000 or go on into the next 64 KiB, so it "
                      "is refused"},
        MalformedCase{"linear_record_past_4_GiB",
                      hex_line(4, 0, {0xFF, 0xFF}) + hex_line(0, 0xFFFF, Bytes(2, 0)) + kHexEnd,
                      "line 2: data record runs past the end of the 4 GiB address space (offset "
                      "FFFF, 2 data bytes)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first bad line is the one named, even when a later one is bad as well.
TEST(HexInput, TheFirstBadLineIsNamed) {
    try {
        read(kData + kData + ":0300300002337A1F\r\n:zz\r\n");
        FAIL() << "read without complaint";
    } catch (const HexReadError& error) {
        EXPECT_EQ(error.line(), 3u);
    }
}

// Most lines are plain records, which the reader takes many at a time (decode_plain_records);
// any other line, and one that a block leaves unfinished, it checks on its own. Fed a character at
// a time, it checks every line on its own: the two readings must agree on the data and the error.
std::string outcome(const std::string& text, std::size_t block = 0) {
    try {
        std::string events;
        for (const auto& event : read(text, block))
            events += event + "\n";
        return events;
    } catch (const HexReadError& error) {
        return std::string("error: ") + error.what();
    }
}

std::string lower_case(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Records of every length: every number of digits around the vectors' widths of 16 and 32, in
// upper and lower case, with either line end, and both cases in one line.
std::string records_of_every_length() {
    std::string text;
    for (unsigned size = 0; size <= 255; ++size) {
        const std::string line =
            hex_line(0, static_cast<std::uint16_t>(size * 256), testing::random_bytes(size, size));
        text += line;
        text += lower_case(line.substr(0, line.size() - 2)) + "\n";
        text += line.substr(0, 6) + lower_case(line.substr(6));
    }
    return text + kHexEnd;
}

// Every form of decode_plain_records that this processor runs takes the same lines of `text`, into
// the same records, as the table form.
void expect_forms_agree(const std::string& text, const std::string& name) {
    const std::vector<PlainRecordDecoder> forms = plain_record_decoders();
    PlainRecords table;
    const std::size_t table_size = forms.front()(text.data(), text.size(), table);
    for (std::size_t form = 1; form < forms.size(); ++form) {
        PlainRecords plain;
        const std::size_t size = forms[form](text.data(), text.size(), plain);
        ASSERT_EQ(size, table_size) << name << ", form " << form;
        ASSERT_EQ(plain.lines, table.lines) << name << ", form " << form;
        std::size_t bytes = 0;
        for (std::size_t line = 0; line < plain.lines; ++line) {
            EXPECT_EQ(plain.line_size[line], table.line_size[line]) << name << ", form " << form;
            bytes += 5u + table.bytes[bytes];
        }
        EXPECT_EQ(std::vector<std::uint8_t>(plain.bytes, plain.bytes + bytes),
                  std::vector<std::uint8_t>(table.bytes, table.bytes + bytes))
            << name << ", form " << form;
    }
}

TEST(HexPlainRecords, TakesRecordsOfEveryLengthAsTheLineByLineChecks) {
    const std::string text = records_of_every_length();
    PlainRecords plain;
    decode_plain_records(text.data(), text.size(), plain);
    EXPECT_EQ(plain.lines, PlainRecords::kMaxLines) << "taken many at a time";
    expect_forms_agree(text, "every length");
    const std::string expected = outcome(text, 1);
    ASSERT_EQ(expected.find("error"), std::string::npos) << expected;
    EXPECT_EQ(outcome(text), expected);
}

// A record of sixteen bytes (42 digits: a vector of 32 and a masked one), with each of its
// characters in turn replaced by one that is no hex digit or breaks the record, among plain lines.
TEST(HexPlainRecords, ALineThatIsNotPlainIsLeftToTheLineByLineChecks) {
    const std::string good = hex_line(0, 0x0100, testing::random_bytes(16, 7));
    const std::string before = hex_line(0, 0, {1, 2}) + good;
    const std::string after = good + good + good + kHexEnd;
    const char replacements[] = {'G', 'g',  ':',    '/',    '@',    '`', '\r', '\n',
                                 ' ', '\0', '\x80', '\xB3', '\xE1', '0', 'F',  'f'};
    for (std::size_t column = 1; column <= good.size(); ++column) {
        for (const char c : replacements) {
            std::string line = good;
            if (line[column - 1] == c)
                continue;
            line[column - 1] = c;
            const std::string text = before + line + after;
            const std::string name =
                "column " + std::to_string(column) + ", " + ::testing::PrintToString(c);
            PlainRecords plain;
            decode_plain_records(text.data(), text.size(), plain);
            // The line stops them, unless a digit only changed case.
            const bool same = std::toupper(static_cast<unsigned char>(c)) == good[column - 1];
            if (line.find('\n') == line.size() - 1) {
                EXPECT_EQ(plain.lines, same ? 5u : 2u) << name;
            }
            expect_forms_agree(text, name);
            EXPECT_EQ(outcome(text), outcome(text, 1)) << name;
        }
    }
}

// A character that is no hex digit is never taken for one, whatever value a form might read it
// as: with each possible checksum, the line that holds it is never plain. One place is in the
// first vector of digits, the other in the masked last one.
TEST(HexPlainRecords, NoOtherCharacterPassesForADigit) {
    const std::string good = hex_line(0, 0x0100, testing::random_bytes(16, 7));
    const std::vector<PlainRecordDecoder> forms = plain_record_decoders();
    for (const std::size_t column : {12u, 39u}) {
        for (int code = 0; code < 256; ++code) {
            if (std::isxdigit(code))
                continue;
            std::string text = good + std::string(40, ' ');
            text[column - 1] = static_cast<char>(code);
            for (int checksum = 0; checksum < 256; ++checksum) {
                text[good.size() - 4] = "0123456789ABCDEF"[checksum >> 4];
                text[good.size() - 3] = "0123456789ABCDEF"[checksum & 15];
                for (const PlainRecordDecoder form : forms) {
                    PlainRecords plain;
                    form(text.data(), text.size(), plain);
                    ASSERT_EQ(plain.lines, 0u)
                        << "column " << column << ", code " << code << ", checksum " << checksum;
                }
            }
        }
    }
}

// Lines cut where the blocks of a conversion end (64 KiB), and anywhere else.
TEST(HexPlainRecords, BlocksCutAnywhereReadAsTheLineByLineChecks) {
    std::string text = records_of_every_length();
    text.resize(text.size() - kHexEnd.size());
    const testing::Bytes sizes = testing::random_bytes(4000, 3);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string line =
            hex_line(0, static_cast<std::uint16_t>(i * 16),
                     testing::random_bytes(sizes[i] % 40, static_cast<std::uint32_t>(9 + i)));
        text += i % 3 == 0 ? lower_case(line) : line;
    }
    text += kHexEnd;
    ASSERT_GT(text.size(), 2u * 65536);
    const std::string expected = outcome(text, 1);
    ASSERT_EQ(expected.find("error"), std::string::npos) << expected;
    for (const std::size_t block : {65536u, 65535u, 65537u, 4096u, 523u, 45u, 33u, 2u}) {
        EXPECT_EQ(outcome(text, block), expected) << "blocks of " << block;
    }
}

}  // namespace
}  // namespace kovalde
