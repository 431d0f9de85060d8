#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovalde::cli {
namespace {

using Args = std::vector<std::string>;

TEST(CliOptions, ReadsFilesAndOptionsInEitherForm) {
    const auto options =
        parse_arguments({"--record-size=16", "a.bin", "--base", "0x08000000", "--", "-b.bin"});
    EXPECT_EQ(options.files, (Args{"a.bin", "-b.bin"}));
    EXPECT_EQ(options.encoder.record_size, 16u);
    EXPECT_EQ(options.encoder.base_address, 0x08000000u);
    EXPECT_FALSE(options.output);

    EXPECT_EQ(parse_arguments({"-o", "out.hex", "in"}).output, "out.hex");
    EXPECT_EQ(parse_arguments({"-oout.hex", "in"}).output, "out.hex");
    EXPECT_EQ(parse_arguments({"--output=-", "in"}).output, "-");
    EXPECT_EQ(parse_arguments({"--base=4096", "in"}).encoder.base_address, 4096u);
    EXPECT_EQ(parse_arguments({"--record-size", "255", "in"}).encoder.record_size, 255u);
    EXPECT_EQ(parse_arguments({"--base", "0xFFFFFFFF", "in"}).encoder.base_address, 0xFFFFFFFFu);
}

TEST(CliOptions, HelpAndVersionNeedNoFile) {
    EXPECT_TRUE(parse_arguments({"-h"}).help);
    EXPECT_TRUE(parse_arguments({"--help"}).help);
    EXPECT_TRUE(parse_arguments({"--version"}).version);
}

class UsageErrors : public ::testing::TestWithParam<Args> {};

TEST_P(UsageErrors, AreRefused) {
    EXPECT_THROW(parse_arguments(GetParam()), UsageError);
}

INSTANTIATE_TEST_SUITE_P(
    CliOptions, UsageErrors,
    ::testing::Values(Args{}, Args{"--frobnicate", "a"}, Args{"-x", "a"}, Args{"-o"},
                      Args{"-o", "out", "a", "b"}, Args{"--output=", "a"},
                      Args{"--record-size", "0", "a"}, Args{"--record-size", "256", "a"},
                      Args{"--record-size", "-1", "a"}, Args{"--record-size", "12x", "a"},
                      Args{"--record-size", "", "a"}, Args{"--base", "0x", "a"},
                      Args{"--base", "0x100000000", "a"}, Args{"--base", "4294967296", "a"},
                      Args{"--base", "99999999999999999999999", "a"}, Args{"--help=yes"}));

}  // namespace
}  // namespace kovalde::cli
