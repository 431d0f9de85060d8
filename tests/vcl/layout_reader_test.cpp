/*
 * Tests ReadLayout on small texts written here and then on the program's own stored form. Good
 * texts are checked through the returned tree of objects, with property() and component() looking
 * entries up by name. Bad texts must raise a vcl::Exception whose message holds both the line and
 * the reason. The string and error cases are tables, so a new case is one more row.
 */
#include "vcl/layout_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/support/case_name.h"
#include "vcl/exception.h"

namespace {

using kovalde::testing::case_name;
using vcl::LayoutObject;
using vcl::LayoutValue;
using vcl::ReadLayout;

// Throws when the name is missing, so the test fails with both names in the message. The reference
// points into the object, which must outlive it.
const vcl::LayoutProperty& property(const LayoutObject& object, const std::string& name) {
    for (const auto& p : object.properties) {
        if (p.name == name)
            return p;
    }
    throw std::runtime_error(object.name + " has no " + name);
}

// The text also varies its form: one line ends in CR LF, OBJECT and End differ in case from the
// other keywords, and Label1 has a space before its colon. The reader must accept all of this.
TEST(LayoutReader, ReadsObjectsPropertiesAndValuesInOrder) {
    const LayoutObject form = ReadLayout(
        "object MainForm: TMainForm\r\n"
        "  Left = -317\n"
        "  Color = $00FF0000\n"
        "  Caption = 'KOVALDE'\n"
        "  Font.Style = [fsBold, fsItalic]\n"
        "  BorderIcons = []\n"
        "  Position = poDefaultPosOnly\n"
        "  OBJECT Label1 : TLabel\n"
        "    OnClick = Form.Handler\n"
        "  End\n"
        "  object Dlg: TOpenDialog\n"
        "  end\n"
        "end\n");
    EXPECT_EQ(form.name, "MainForm");
    EXPECT_EQ(form.class_name, "TMainForm");
    ASSERT_EQ(form.properties.size(), 6u);
    EXPECT_EQ(property(form, "Left").value.integer, -317);
    EXPECT_EQ(property(form, "Color").value.integer, 0xFF0000);
    EXPECT_EQ(property(form, "Caption").value.kind, LayoutValue::Kind::String);
    EXPECT_EQ(property(form, "Caption").value.text, "KOVALDE");
    EXPECT_EQ(property(form, "Font.Style").value.members,
              (std::vector<std::string>{"fsBold", "fsItalic"}));
    EXPECT_EQ(property(form, "BorderIcons").value.kind, LayoutValue::Kind::Set);
    EXPECT_TRUE(property(form, "BorderIcons").value.members.empty());
    EXPECT_EQ(property(form, "Position").value.kind, LayoutValue::Kind::Identifier);
    EXPECT_EQ(property(form, "Position").line, 7);

    // The checks below index the children, so a wrong count must stop the test here.
    ASSERT_EQ(form.children.size(), 2u);
    EXPECT_EQ(form.children[0].name, "Label1");
    EXPECT_EQ(form.children[0].class_name, "TLabel");
    EXPECT_EQ(form.children[0].line, 8);
    EXPECT_EQ(property(form.children[0], "OnClick").value.text, "Form.Handler");
    EXPECT_EQ(form.children[1].class_name, "TOpenDialog");
}

// One string value as the layout text spells it, and the UTF-8 bytes it must decode to.
struct StringCase {
    const char* name;
    const char* stored;
    const char* utf8;
};

// GoogleTest finds this by argument type and prints the case's name instead of the contents of the
// struct.
void PrintTo(const StringCase& c, std::ostream* os) {
    *os << c.name;
}

class LayoutStrings : public testing::TestWithParam<StringCase> {};

TEST_P(LayoutStrings, DecodeToUtf8) {
    // The value is placed in the smallest object that can hold it; the line break before the end
    // lets a case span several lines itself.
    const std::string text = std::string("object A: TA\n  S = ") + GetParam().stored + "\nend";
    const LayoutObject object = ReadLayout(text);
    ASSERT_EQ(object.properties.size(), 1u);
    EXPECT_EQ(object.properties[0].value.text, GetParam().utf8);
}

// Codes are decimal, or hexadecimal after a dollar sign: #65 is A and #$43 is C. They are UTF-16
// units, so 55357 and 56832 (D83D and DE00) form the single character U+1F600, which takes four
// bytes in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Forms, LayoutStrings,
    testing::Values(StringCase{"plain", "'abc'", "abc"}, StringCase{"empty", "''", ""},
                    StringCase{"doubled quote", "'it''s'", "it's"},
                    StringCase{"codes and runs", "#65'B'#$43", "ABC"},
                    StringCase{"joined across lines", "'ab' +\n    'cd' + #69", "abcdE"},
                    StringCase{"katakana", "'BIN'#12501#12449#12452#12523'(*.bin)|*.bin'",
                               "BIN\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB(*.bin)|*.bin"},
                    StringCase{"surrogate pair", "#55357#56832", "\xF0\x9F\x98\x80"},
                    StringCase{"raw UTF-8", "'\xC3\xA9t\xC3\xA9'", "\xC3\xA9t\xC3\xA9"}),
    [](const auto& info) { return case_name(info.param.name); });

// A faulty text, the line the message must name and a part of its wording. The text is a
// std::string because one case computes it with nested().
struct BadCase {
    const char* name;
    std::string text;
    int line;
    const char* message;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadLayouts : public testing::TestWithParam<BadCase> {};

TEST_P(BadLayouts, RaiseExceptionNamingTheLine) {
    const BadCase& bad = GetParam();
    try {
        ReadLayout(bad.text);
        FAIL() << "no exception";
    } catch (const vcl::Exception& error) {
        const std::string message = error.Message();
        EXPECT_NE(message.find("line " + std::to_string(bad.line) + ":"), std::string::npos)
            << message;
        EXPECT_NE(message.find(bad.message), std::string::npos) << message;
    }
}

// Each opening stands on its own line, so the object at depth n is on line n.
std::string nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "object A: TA\n";
    for (int i = 0; i < depth; ++i)
        text += "end\n";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadLayouts,
    testing::Values(
        BadCase{"empty", "", 1, "'object' expected"},
        BadCase{"not an object", "form A: TA\nend", 1, "'object' expected"},
        BadCase{"no colon", "object A TA\nend", 1, "':' expected"},
        BadCase{"no end", "object A: TA\n  Left = 1\n", 3, "'end' of A missing"},
        BadCase{"no equals", "object A: TA\n  Left 1\nend", 2, "'=' expected"},
        BadCase{"no value", "object A: TA\n  Left = @\nend", 2, "value expected"},
        BadCase{"unterminated", "object A: TA\n  S = 'abc\nend", 2, "unterminated string"},
        BadCase{"number too big", "object A: TA\n  N = 2147483648\nend", 2, "out of range"},
        BadCase{"number and letters", "object A: TA\n  N = 12px\nend", 2, "malformed number"},
        BadCase{"code zero", "object A: TA\n  S = #0\nend", 2, "character code 0"},
        BadCase{"code too big", "object A: TA\n  S = #65536\nend", 2, "out of range"},
        BadCase{"lone surrogate", "object A: TA\n  S = #55357'x'\nend", 2, "surrogate"},
        BadCase{"bad UTF-8", "object A: TA\n  S = '\xC3('\nend", 2, "not UTF-8"},
        BadCase{"dangling plus", "object A: TA\n  S = 'a' +\nend", 3, "string expected"},
        BadCase{"open set", "object A: TA\n  S = [a, b\nend", 3, "',' or ']' expected"},
        BadCase{"dotted end", "object A: TA\n  Font. = 1\nend", 2, "ends in '.'"},
        BadCase{"text after end", "object A: TA\nend\nend", 3, "text after the final"},
        BadCase{"too deep", nested(40), 34, "nested too deeply"}),
    [](const auto& info) { return case_name(info.param.name); });

// The build defines the path. A file that cannot be opened gives an empty text, which ReadLayout
// then refuses with an exception, so the test still fails.
std::string app_layout() {
    std::ifstream file(KOVALDE_MAIN_FORM_LAYOUT, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Searches the form's direct children, not objects nested inside them.
const LayoutObject& component(const LayoutObject& form, const std::string& name) {
    for (const auto& child : form.children) {
        if (child.name == name)
            return child;
    }
    throw std::runtime_error(form.name + " has no " + name);
}

// The program's stored layout reads, and keeps the rules of its texts that the window's look
// depends on.
TEST(MainFormLayout, BannersOfFortyCharactersInOneFontAndNoAmpersand) {
    // Kept in a variable because the banner and caption references below point into it.
    const LayoutObject form = ReadLayout(app_layout());
    // Labels and buttons would take '&' as the mark of an accelerator key.
    for (const auto& child : form.children) {
        for (const auto& p : child.properties) {
            if (p.name == "Caption") {
                EXPECT_EQ(p.value.text.find('&'), std::string::npos) << child.name;
            }
        }
    }
    // The three banners are as wide as each other only with captions of one length in one
    // fixed-pitch font.
    std::set<std::string> fonts;
    for (const char* name : {"Label1", "Label7", "Label2"}) {
        const LayoutObject& banner = component(form, name);
        const std::string& caption = property(banner, "Caption").value.text;
        // This counts UTF-8 bytes, which equals the number of characters as long as the caption is
        // ASCII.
        EXPECT_EQ(caption.size(), 40u) << name << ": '" << caption << "'";
        fonts.insert(property(banner, "Font.Name").value.text);
    }
    // The set drops repeats, so one entry means that the three banners name the same font.
    EXPECT_EQ(fonts.size(), 1u);
}

}  // namespace
