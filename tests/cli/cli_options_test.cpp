#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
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

TEST(CliOptions, DefaultsAreBinaryToHex) {
    const auto options = parse_arguments({"in"});
    EXPECT_EQ(options.input_format, InputFormat::Binary);
    EXPECT_FALSE(options.input_format_given);
    EXPECT_EQ(options.output_format, OutputFormat::Ihex);
    EXPECT_FALSE(options.start_address);
    EXPECT_FALSE(options.image.base);
    EXPECT_EQ(options.image.fill, 0xFF);
    EXPECT_EQ(options.image.max_size, 64u << 20);
    EXPECT_STREQ(output_extension(options.output_format), ".hex");
    EXPECT_STREQ(output_extension(OutputFormat::Binary), ".bin");
}

TEST(CliOptions, ReadsFormatsAndTheirOptions) {
    auto options =
        parse_arguments({"-I", "elf", "--start", "0x08000101", "--record-size=16", "fw.elf"});
    EXPECT_EQ(options.input_format, InputFormat::Elf);
    EXPECT_TRUE(options.input_format_given);
    EXPECT_EQ(options.start_address, 0x08000101u);
    EXPECT_EQ(options.encoder.record_size, 16u);

    options = parse_arguments(
        {"-Iihex", "-Obinary", "--fill=0", "--max-size", "256M", "--base", "0x08000000", "fw.hex"});
    EXPECT_EQ(options.input_format, InputFormat::Ihex);
    EXPECT_EQ(options.output_format, OutputFormat::Binary);
    EXPECT_EQ(options.image.fill, 0);
    EXPECT_EQ(options.image.max_size, 256u << 20);
    EXPECT_EQ(options.image.base, 0x08000000u);

    options = parse_arguments({"--input-format=ihex", "--output-format", "ihex", "fw.hex"});
    EXPECT_EQ(options.output_format, OutputFormat::Ihex);

    const auto max_size = [](const std::string& text) {
        return parse_arguments({"-I", "ihex", "-O", "binary", "--max-size", text, "a"})
            .image.max_size;
    };
    EXPECT_EQ(max_size("4096"), 4096u);
    EXPECT_EQ(max_size("0x1000"), 4096u);
    EXPECT_EQ(max_size("4k"), 4096u);
    EXPECT_EQ(max_size("1G"), 1u << 30);
    EXPECT_EQ(max_size("4G"), std::uint64_t{1} << 32);
    EXPECT_EQ(max_size("4096M"), std::uint64_t{1} << 32);

    // --base is a binary input's first address as well as a binary output's.
    options = parse_arguments({"--base", "0x100", "a.bin"});
    EXPECT_EQ(options.encoder.base_address, 0x100u);
}

TEST(CliOptions, StandardInputNeedsAnOutput) {
    EXPECT_EQ(parse_arguments({"-o", "out.hex", "-"}).files, Args{"-"});
    EXPECT_EQ(parse_arguments({"-", "-o", "-"}).output, "-");
    // A file named "-" is reached as "./-", an ordinary path.
    EXPECT_EQ(parse_arguments({"./-"}).files, Args{"./-"});
    try {
        parse_arguments({"-I", "elf", "-"});
        FAIL() << "standard input without an output";
    } catch (const UsageError& error) {
        EXPECT_STREQ(error.what(), "standard input ('-') needs --output: a path, or '-'");
    }
}

// An option that the chosen formats do not use is a mistake to point out, not to ignore.
struct MisplacedCase {
    Args arguments;
    const char* message;
};

void PrintTo(const MisplacedCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.arguments);
}

class MisplacedOptions : public ::testing::TestWithParam<MisplacedCase> {};

TEST_P(MisplacedOptions, AreRefusedWithAReason) {
    try {
        parse_arguments(GetParam().arguments);
        FAIL() << "accepted";
    } catch (const UsageError& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    CliOptions, MisplacedOptions,
    ::testing::Values(
        MisplacedCase{{"-O", "binary", "a.bin"},
                      "binary input and binary output: there is nothing to convert"},
        MisplacedCase{{"-I", "ihex", "-O", "binary", "--start", "1", "a"},
                      "--start applies to Intel HEX and S-record output only"},
        MisplacedCase{{"-I", "elf", "-O", "binary", "--record-size", "16", "a"},
                      "--record-size applies to Intel HEX and S-record output only"},
        MisplacedCase{{"--fill", "0", "a"}, "--fill applies to binary output only"},
        MisplacedCase{{"--big-endian", "--lpc-checksum", "arm7", "a"},
                      "--big-endian applies to --crc32, --crc32-stm32, --crc16 and --sum only"},
        MisplacedCase{{"-I", "elf", "--max-size", "1M", "a"},
                      "--max-size applies to binary output only"},
        MisplacedCase{{"-I", "elf", "--base", "0x100", "a"},
                      "--base applies to binary input or binary output only: this input holds "
                      "its own addresses"},
        MisplacedCase{{"-I", "coff", "a"},
                      "unknown input format 'coff' (binary, elf, ihex or srec)"},
        MisplacedCase{{"-O", "tekhex", "a"},
                      "unknown output format 'tekhex' (ihex, srec or binary)"},
        // --info converts nothing: the options that make or shape an output are mistakes.
        MisplacedCase{{"--info", "-o", "out.hex", "a"},
                      "--output does not apply to --info, which converts nothing"},
        MisplacedCase{{"--info", "-O", "binary", "a"},
                      "--output-format does not apply to --info, which converts nothing"},
        MisplacedCase{{"--record-size", "16", "--info", "a"},
                      "--record-size does not apply to --info, which converts nothing"},
        MisplacedCase{{"--info", "--start", "0", "a"},
                      "--start does not apply to --info, which converts nothing"},
        MisplacedCase{{"--info", "--max-size", "1M", "a"},
                      "--max-size does not apply to --info, which converts nothing"},
        MisplacedCase{{"--info", "-I", "srec", "--base", "0x100", "a"},
                      "--base applies to binary input only: this input holds its own addresses"},
        MisplacedCase{{"--info", "--crc32", "0", "3", "4", "a"},
                      "--crc32 does not apply to --info, which converts nothing"},
        MisplacedCase{{"--info", "--big-endian", "--offset", "1", "a"},
                      "--big-endian does not apply to --info, which converts nothing"},
        MisplacedCase{{"--info", "--at", "0x100", "a.bin"},
                      "--at does not apply to --info, which converts nothing"},
        MisplacedCase{{"--json", "a"}, "--json applies to --info only"},
        MisplacedCase{{"--info", "-", "a", "-"}, "standard input ('-') can be read only once"}));

// --info takes any input format, the address of a binary input, the fill of the whole image's
// gaps and standard input without an output.
TEST(CliOptions, ReadsInfoWithTheOptionsItUses) {
    auto options = parse_arguments({"--info", "--base", "0x08000000", "--fill", "0", "a.bin", "-"});
    EXPECT_TRUE(options.info);
    EXPECT_FALSE(options.json);
    EXPECT_EQ(options.encoder.base_address, 0x08000000u);
    EXPECT_EQ(options.image.fill, 0);
    EXPECT_EQ(options.files, (Args{"a.bin", "-"}));
    options = parse_arguments({"-I", "ihex", "--json", "--info", "a.hex", "b.hex"});
    EXPECT_TRUE(options.info);
    EXPECT_TRUE(options.json);
    EXPECT_EQ(options.input_format, InputFormat::Ihex);
    EXPECT_THROW(parse_arguments({"--info=yes", "a"}), UsageError);
    EXPECT_THROW(parse_arguments({"--info"}), UsageError);
}

// --at takes the next argument as the file, whatever it looks like; the steps keep their order.
TEST(CliOptions, ReadsTheImageOptions) {
    const auto options = parse_arguments({"-o",           "fw.hex",
                                          "boot.hex",     "--at",
                                          "0x08004000",   "-a@b:c=d.bin",
                                          "--at=0",       "-",
                                          "--offset",     "-0x100",
                                          "--crop",       "0",
                                          "0xFFFF",       "--fill-range",
                                          "0x10",         "0x1F",
                                          "--crc32",      "0",
                                          "0xFB",         "0xFC",
                                          "--crc16",      "0x100",
                                          "0x1FF",        "0x100000000",
                                          "--big-endian", "--lpc-checksum",
                                          "arm7:0x4000"});
    EXPECT_EQ(options.files, (Args{"boot.hex", "-a@b:c=d.bin", "-"}));
    ASSERT_EQ(options.addresses.size(), 3u);
    EXPECT_FALSE(options.addresses[0]);
    EXPECT_EQ(options.addresses[1], 0x08004000u);
    EXPECT_EQ(options.addresses[2], 0u);
    EXPECT_TRUE(options.merge());
    EXPECT_TRUE(options.image_run());
    const ImageSteps& steps = options.steps;
    EXPECT_EQ(steps.offset, -0x100);
    ASSERT_TRUE(steps.crop && steps.fill_range);
    EXPECT_EQ(steps.crop->last, 0xFFFFu);
    EXPECT_EQ(steps.fill_range->first, 0x10u);
    ASSERT_EQ(steps.checksums.size(), 2u);
    EXPECT_EQ(steps.checksums[0].kind, ChecksumKind::Crc32);
    EXPECT_EQ(steps.checksums[0].at, 0xFCu);
    EXPECT_EQ(steps.checksums[1].kind, ChecksumKind::Crc16);
    EXPECT_EQ(steps.checksums[1].range.last, 0x1FFu);
    EXPECT_EQ(steps.checksums[1].at, 0x100000000u);  // the run refuses it, with its range
    EXPECT_TRUE(steps.big_endian);
    ASSERT_TRUE(steps.lpc);
    EXPECT_EQ(steps.lpc->family, LpcFamily::Arm7);
    EXPECT_EQ(steps.lpc->at, 0x4000u);
    EXPECT_FALSE(parse_arguments({"--lpc-checksum", "cortex-m", "a"}).steps.lpc->at);

    // One FILE and none of these options: the conversion of old.
    EXPECT_FALSE(parse_arguments({"-o", "x.hex", "a.bin"}).image_run());
    EXPECT_TRUE(parse_arguments({"--offset", "+16", "a.bin"}).image_run());
}

// --help is the list that a user reads to find an option: every option must be on it.
TEST(CliOptions, HelpListsEveryOption) {
    const std::string usage = kUsage;
    for (const char* option : {"-I, --input-format",
                               "-O, --output-format",
                               "-o, --output",
                               "--record-size",
                               "--base",
                               "--start",
                               "--fill",
                               "--max-size",
                               "-h, --help",
                               "--version",
                               "'-'",
                               "--at ADDR FILE",
                               "--offset",
                               "--crop",
                               "--fill-range",
                               "--crc32 ",
                               "--crc32-stm32",
                               "--crc16",
                               "--sum",
                               "--big-endian",
                               "--lpc-checksum",
                               "--info",
                               "--json"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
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
                      Args{"-o", "out", "-", "-"}, Args{"--output=", "a"},
                      Args{"--record-size", "0", "a"}, Args{"--record-size", "256", "a"},
                      Args{"--record-size", "-1", "a"}, Args{"--record-size", "12x", "a"},
                      Args{"--record-size", "", "a"}, Args{"--base", "0x", "a"},
                      Args{"--base", "0x100000000", "a"}, Args{"--base", "4294967296", "a"},
                      Args{"--base", "99999999999999999999999", "a"}, Args{"--help=yes"},
                      Args{"-I"}, Args{"-I", "", "a"}, Args{"-O", "BINARY", "a"}, Args{"-"},
                      Args{"-o", "out", "--at", "0x100"}, Args{"--start", "0x100000000", "a"},
                      Args{"--start", "", "a"},
                      Args{"-I", "ihex", "-O", "binary", "--fill", "256", "a"},
                      Args{"-I", "ihex", "-O", "binary", "--fill", "-1", "a"},
                      Args{"-I", "ihex", "-O", "binary", "--max-size", "0", "a"},
                      Args{"-I", "ihex", "-O", "binary", "--max-size", "5G", "a"},
                      Args{"-I", "ihex", "-O", "binary", "--max-size", "4097M", "a"},
                      Args{"-I", "ihex", "-O", "binary", "--max-size", "1X", "a"},
                      Args{"-I", "ihex", "-O", "binary", "--max-size", "M", "a"}));

INSTANTIATE_TEST_SUITE_P(
    ImageOptions, UsageErrors,
    ::testing::Values(Args{"-o", "out", "-", "-"}, Args{"--at", "0x100"},
                      Args{"--at", "0x100000000", "a"}, Args{"--lpc-checksum", "cortex-a", "a"},
                      Args{"--lpc-checksum", "arm7:", "a"}, Args{"--crc32", "0", "1"},
                      Args{"--crop", "0"}, Args{"--offset", "--1", "a"},
                      Args{"--offset", "0x100000000", "a"}, Args{"--big-endian=yes", "a"}));

}  // namespace
}  // namespace kovalde::cli
