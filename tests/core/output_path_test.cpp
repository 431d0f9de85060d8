/*
 * Checks how a path's text is given a new extension and how an existing extension is recognised.
 * One table of inputs and expected texts feeds a parameterised test, which runs every row through
 * the narrow and the wide form. The path rules are an argument, so Windows and POSIX rows both run
 * on whichever platform builds the test. Plain tests then cover matching in any case and the .bin
 * extension.
 */
#include "core/run/output_path.h"

#include <gtest/gtest.h>

#include <string>

namespace kovalde {
namespace {

// Holds bare pointers and owns no text, so rows need string literals or other storage that
// outlives the test run.
struct PathCase {
    PathRules rules;
    const char* input;
    const char* output;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PathCase; otherwise a failure may show the row as raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << (c.rules == PathRules::Windows ? "windows " : "posix ") << c.input;
}

class HexPathText : public ::testing::TestWithParam<PathCase> {};

TEST_P(HexPathText, ReplacesOnlyTheFileNamesExtension) {
    const auto& c = GetParam();
    EXPECT_EQ(path_text_with_extension(std::string_view(c.input), ".hex", c.rules), c.output);
    // The wide flavour follows the same rule.
    const std::string input(c.input);
    // Widening char by char is right only for ASCII, which all rows keep to.
    const std::wstring wide(input.begin(), input.end());
    const std::string output(c.output);
    EXPECT_EQ(path_text_with_extension(std::wstring_view(wide), ".hex", c.rules),
              std::wstring(output.begin(), output.end()));
}

// Only a dot after the last separator counts: fw.old\app has none in its file name, so .hex is
// appended, while app.tar.bin loses just .bin. In the last POSIX row the file name is a.b\c, so
// everything from .b on is replaced.
INSTANTIATE_TEST_SUITE_P(
    OutputPath, HexPathText,
    ::testing::Values(PathCase{PathRules::Windows, R"(C:\fw\app.bin)", R"(C:\fw\app.hex)"},
                      PathCase{PathRules::Windows, R"(C:\fw\app)", R"(C:\fw\app.hex)"},
                      PathCase{PathRules::Windows, R"(C:\fw.old\app)", R"(C:\fw.old\app.hex)"},
                      PathCase{PathRules::Windows, R"(C:\fw\app.tar.bin)", R"(C:\fw\app.tar.hex)"},
                      PathCase{PathRules::Windows, R"(C:\fw\app.)", R"(C:\fw\app.hex)"},
                      PathCase{PathRules::Windows, R"(C:\fw\APP.BIN)", R"(C:\fw\APP.hex)"},
                      PathCase{PathRules::Windows, R"(C:app.bin)", R"(C:app.hex)"},
                      PathCase{PathRules::Windows, R"(C:.\app)", R"(C:.\app.hex)"},
                      PathCase{PathRules::Windows, "C:/fw.old/app", "C:/fw.old/app.hex"},
                      PathCase{PathRules::Windows, R"(\\server\share.d\fw)",
                               R"(\\server\share.d\fw.hex)"},
                      PathCase{PathRules::Posix, "/fw/app.bin", "/fw/app.hex"},
                      PathCase{PathRules::Posix, "/fw.old/app", "/fw.old/app.hex"},
                      PathCase{PathRules::Posix, "app.tar.bin", "app.tar.hex"},
                      PathCase{PathRules::Posix, "/fw/app.", "/fw/app.hex"},
                      // A backslash is an ordinary character in a POSIX file name.
                      PathCase{PathRules::Posix, R"(/fw/a.b\c)", R"(/fw/a.hex)"}));

TEST(OutputPath, HexNamesAreRecognisedInAnyCase) {
    EXPECT_TRUE(has_extension("fw/app.hex", ".hex"));
    EXPECT_TRUE(has_extension("fw/app.HEX", ".hex"));
    EXPECT_TRUE(has_extension("fw/app.Hex", ".hex"));
    // A name that is nothing but the extension counts here, whereas
    // std::filesystem::path::extension() gives an empty one for it.
    EXPECT_TRUE(has_extension("fw/.hex", ".hex"));
    EXPECT_FALSE(has_extension("fw/app.bin", ".hex"));
    EXPECT_FALSE(has_extension("fw/app.hexa", ".hex"));
    EXPECT_FALSE(has_extension("fw/apphex", ".hex"));
    EXPECT_FALSE(has_extension("fw.hex/app", ".hex"));
}

// Binary output takes .bin by the same rules, and a .bin input would be its own output.
TEST(OutputPath, OtherExtensionsFollowTheSameRules) {
    EXPECT_EQ(path_text_with_extension(std::string_view(R"(C:\fw.old\app.hex)"), ".bin",
                                       PathRules::Windows),
              R"(C:\fw.old\app.bin)");
    EXPECT_EQ(path_text_with_extension(std::string_view("/fw.old/app"), ".bin", PathRules::Posix),
              "/fw.old/app.bin");
    EXPECT_EQ(path_with_extension("fw/app.hex", ".bin"), std::filesystem::path("fw/app.bin"));
    EXPECT_TRUE(has_extension("fw/app.BIN", ".bin"));
    EXPECT_FALSE(has_extension("fw/app.hex", ".bin"));
    EXPECT_FALSE(has_extension("fw.bin/app", ".bin"));
}

}  // namespace
}  // namespace kovalde
