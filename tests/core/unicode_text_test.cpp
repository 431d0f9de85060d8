/*
 * Checks the conversions between wide text and UTF-8 in both directions. Well-formed texts go
 * through one table that is run each way and must come back unchanged; malformed ones are tested
 * per direction, since what is replaced by U+FFFD cannot be turned back.
 */
#include "core/os/unicode_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kovalde {
namespace {

// Texts that convert both ways unchanged.
struct SameText {
    const char* name;
    std::wstring wide;
    std::string utf8;
};

void PrintTo(const SameText& c, std::ostream* os) {
    *os << c.name;
}

class BothWays : public ::testing::TestWithParam<SameText> {};

TEST_P(BothWays, GiveEachOther) {
    EXPECT_EQ(utf8_from_wide(GetParam().wide), GetParam().utf8);
    EXPECT_EQ(wide_from_utf8(GetParam().utf8), GetParam().wide);
}

// The edge cases hold the lowest and highest code points of a UTF-8 length. The texts with a NUL
// are built with their length, as a bare literal would end at the NUL and test just "a".
INSTANTIATE_TEST_SUITE_P(
    UnicodeText, BothWays,
    ::testing::Values(SameText{"empty", L"", ""}, SameText{"ascii", L"app.bin", "app.bin"},
                      SameText{"two_bytes_at_the_edges", L"\x0080\x07FF", "\xC2\x80\xDF\xBF"},
                      SameText{"three_bytes_at_the_edges", L"\x0800\xFFFF",
                               "\xE0\xA0\x80\xEF\xBF\xBF"},
                      SameText{"katakana_and_cyrillic", L"\x30D5\x30A1_\x041F",
                               "\xE3\x83\x95\xE3\x82\xA1_\xD0\x9F"},
                      SameText{"beyond_the_basic_plane", L"\U0001F680\U0010FFFF",
                               "\xF0\x9F\x9A\x80\xF4\x8F\xBF\xBF"},
                      SameText{"nul_inside", std::wstring(L"a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

// What cannot be converted as it is becomes U+FFFD ("\xEF\xBF\xBD"), and the rest is kept.
TEST(UnicodeText, WideTextWithoutPairsGetsTheReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(utf8_from_wide(L"\xD83D\xDE80"), "\xF0\x9F\x9A\x80");  // a pair, on every platform
    EXPECT_EQ(utf8_from_wide(L"a\xD83D"), "a" + fffd);
    // The z ends the hex escape, as it is no hex digit, and it must survive: the unit after a lone
    // surrogate is not swallowed with it.
    EXPECT_EQ(utf8_from_wide(L"\xD83Dz"), fffd + "z");
    EXPECT_EQ(utf8_from_wide(L"\xDE80\xD83D"), fffd + fffd);
    // The first unit finds no low surrogate after it and is replaced alone, which leaves the
    // second free to pair with the third.
    EXPECT_EQ(utf8_from_wide(L"\xD83D\xD83D\xDE80"), fffd + "\xF0\x9F\x9A\x80");
}

TEST(UnicodeText, BrokenUtf8GetsTheReplacementCharacter) {
    const std::wstring fffd = L"\xFFFD";
    EXPECT_EQ(wide_from_utf8("a\x80z"), L"a" + fffd + L"z");        // a lone continuation
    EXPECT_EQ(wide_from_utf8("\xC3"), fffd);                        // cut short
    EXPECT_EQ(wide_from_utf8("\xC3z"), fffd + L"z");                // not continued
    // C0 AF would decode to 2F. C0 can start no valid sequence, so it is replaced alone, and AF is
    // then a lone continuation: one replacement for each byte.
    EXPECT_EQ(wide_from_utf8("\xC0\xAF"), fffd + fffd);             // overlong '/'
    EXPECT_EQ(wide_from_utf8("\xE0\x80\xAF"), fffd + fffd + fffd);  // overlong '/'
    // These bytes would decode to D83D.
    EXPECT_EQ(wide_from_utf8("\xED\xA0\xBD"), fffd + fffd + fffd);  // a surrogate
    EXPECT_EQ(wide_from_utf8("\xF4\x90\x80\x80"), std::wstring(4, L'\xFFFD'));  // > U+10FFFF
    EXPECT_EQ(wide_from_utf8("\xFF"), fffd);
}

}  // namespace
}  // namespace kovalde
