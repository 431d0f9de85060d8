/*
 * Checks what parse_arguments makes of an argument list: a CliOptions whose fields are compared
 * one by one, or a UsageError. Accepted lines are plain tests, while refused ones sit in tables
 * run by two parameterised suites, one that compares the whole message and one that only wants the
 * exception type. The inputs named in the arguments are never created here, so parsing has to
 * decide from the text alone. Further tests hold the help and version texts to their contents, and
 * compare the recognition rule with two documents read from the source tree. The tests share no
 * state, so their order does not matter.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include "cli/help_text.h"
#include "core/run/format_recognition.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace kovalde::cli {
namespace {

using Args = std::vector<std::string>;

// A long option takes its value after '=' or as the next argument. The bare '--' ends the options,
// which is why '-b.bin' lands among the files instead of being refused as an unknown option.
TEST(CliOptions, ReadsFilesAndOptionsInEitherForm) {
    const auto options =
        parse_arguments({"--record-size=16", "a.bin", "--base", "0x08000000", "--", "-b.bin"});
    EXPECT_EQ(options.files, (Args{"a.bin", "-b.bin"}));
    EXPECT_EQ(options.encoder.record_size, 16u);
    EXPECT_EQ(options.encoder.base_address, 0x08000000u);
    // The output stays unset when -o is absent, which differs from '-o -': that one stores the
    // text '-'.
    EXPECT_FALSE(options.output);

    // A short option's value may be the next argument or be glued to the letter, so '-oout.hex'
    // means the same as '-o out.hex'.
    EXPECT_EQ(parse_arguments({"-o", "out.hex", "in"}).output, "out.hex");
    EXPECT_EQ(parse_arguments({"-oout.hex", "in"}).output, "out.hex");
    EXPECT_EQ(parse_arguments({"--output=-", "in"}).output, "-");
    // Numbers are read as decimal unless they start with 0x: 4096 here is the same address as
    // 0x1000.
    EXPECT_EQ(parse_arguments({"--base=4096", "in"}).encoder.base_address, 4096u);
    // 255 is the largest record size taken; UsageErrors below has 0 and 256 refused.
    EXPECT_EQ(parse_arguments({"--record-size", "255", "in"}).encoder.record_size, 255u);
    // The highest 32-bit address must survive unchanged. One more, 0x100000000, is refused in
    // UsageErrors.
    EXPECT_EQ(parse_arguments({"--base", "0xFFFFFFFF", "in"}).encoder.base_address, 0xFFFFFFFFu);
}

TEST(CliOptions, DefaultsAreBinaryToHex) {
    const auto options = parse_arguments({"in"});
    EXPECT_EQ(options.input_format, InputFormat::Binary);
    // Tells a default apart from a choice: the format reads Binary here as it would after '-I
    // binary', so only this flag shows that nobody asked for it.
    EXPECT_FALSE(options.input_format_given);
    EXPECT_EQ(options.output_format, OutputFormat::Ihex);
    EXPECT_FALSE(options.start_address);
    // The binary output's base is optional, and unset is not the same as 0. It is a separate field
    // from encoder.base_address.
    EXPECT_FALSE(options.image.base);
    EXPECT_EQ(options.image.fill, 0xFF);
    // 64u << 20 is 67108864 bytes, the 64 MiB that hold when --max-size is not given.
    EXPECT_EQ(options.image.max_size, 64u << 20);
    // STREQ compares the characters; EXPECT_EQ on two C strings would compare their pointers.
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

    // Zero is a valid fill and must replace the default 0xFF, so a parser may not treat 0 as "not
    // given". The glued forms -Iihex and -Obinary are covered on the way.
    options = parse_arguments(
        {"-Iihex", "-Obinary", "--fill=0", "--max-size", "256M", "--base", "0x08000000", "fw.hex"});
    EXPECT_EQ(options.input_format, InputFormat::Ihex);
    EXPECT_EQ(options.output_format, OutputFormat::Binary);
    EXPECT_EQ(options.image.fill, 0);
    // The suffix M multiplies by 2^20: 256M is 268435456 bytes.
    EXPECT_EQ(options.image.max_size, 256u << 20);
    // With HEX in and binary out, --base goes to image.base. With binary input the same option
    // fills encoder.base_address, as the end of this test checks.
    EXPECT_EQ(options.image.base, 0x08000000u);

    options = parse_arguments({"--input-format=ihex", "--output-format", "srec", "fw.hex"});
    EXPECT_EQ(options.output_format, OutputFormat::Srec);
    // The origin is recorded beside the format, so that a format chosen with -O can be told from
    // one that the extension or the default gave.
    EXPECT_EQ(options.output_format_from, OutputFormatFrom::Option);

    // Binary output has to be asked for in this helper, since --max-size is refused for the
    // default Intel HEX output.
    const auto max_size = [](const std::string& text) {
        return parse_arguments({"-I", "ihex", "-O", "binary", "--max-size", text, "a"})
            .image.max_size;
    };
    EXPECT_EQ(max_size("4096"), 4096u);
    EXPECT_EQ(max_size("0x1000"), 4096u);
    // Suffixes count in powers of 1024 and may be lower case: 4k is 4 * 1024 = 4096, the same as
    // 0x1000.
    EXPECT_EQ(max_size("4k"), 4096u);
    EXPECT_EQ(max_size("1G"), 1u << 30);
    // 4 GiB is the limit itself and is still accepted. It needs 33 bits, so the expected value is
    // shifted as a 64-bit integer; shifting a 32-bit 1 by 32 would be undefined. 4097M and 5G are
    // refused in UsageErrors.
    EXPECT_EQ(max_size("4G"), std::uint64_t{1} << 32);
    EXPECT_EQ(max_size("4096M"), std::uint64_t{1} << 32);

    // --base is a binary input's first address as well as a binary output's.
    options = parse_arguments({"--base", "0x100", "a.bin"});
    EXPECT_EQ(options.encoder.base_address, 0x100u);
}

TEST(CliOptions, StandardInputNeedsAnOutput) {
    EXPECT_EQ(parse_arguments({"-o", "out.hex", "-"}).files, Args{"-"});
    // '-' means standard input as a file and standard output after -o, so both may stand on one
    // command line.
    EXPECT_EQ(parse_arguments({"-", "-o", "-"}).output, "-");
    // A file named "-" is reached as "./-", an ordinary path.
    EXPECT_EQ(parse_arguments({"./-"}).files, Args{"./-"});
    // The exception is caught by hand because its text matters, which EXPECT_THROW would not look
    // at. If nothing is thrown, FAIL ends the test with a message of its own.
    try {
        parse_arguments({"-I", "elf", "-"});
        FAIL() << "standard input without an output";
    } catch (const UsageError& error) {
        EXPECT_STREQ(error.what(), "standard input ('-') needs --output: a path, or '-'");
    }
}

// An option that the chosen formats do not use is a mistake to point out, not to ignore.
struct MisplacedCase {
    // The arguments as a user types them, without the program's name in front.
    Args arguments;
    // The whole text of the exception, not a part of it: rewording a message in the parser means
    // changing it here too.
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const MisplacedCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.arguments);
}

class MisplacedOptions : public ::testing::TestWithParam<MisplacedCase> {};

TEST_P(MisplacedOptions, AreRefusedWithAReason) {
    try {
        // The result is dropped on purpose: only the exception counts here.
        parse_arguments(GetParam().arguments);
        FAIL() << "accepted";
    } catch (const UsageError& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
}

// The address cases sit on the edges. '--crc16 0xFFFFFF00 +0x101' ends at 0xFFFFFF00 + 0x101 - 1 =
// 0x100000000, one byte past the 32-bit space. A CRC-16 at 0x08000001 takes two bytes, and the
// second, 0x08000002, is the first of its own range. The LPC table is eight words, 32 bytes, so
// from 0xFFFFFFE1 its last byte would be 0x100000000.
INSTANTIATE_TEST_SUITE_P(
    CliOptions, MisplacedOptions,
    ::testing::Values(
        MisplacedCase{{"-I", "ihex", "-O", "binary", "--start", "1", "a"},
                      "--start applies to Intel HEX and S-record output only"},
        MisplacedCase{{"-I", "elf", "-O", "binary", "--record-size", "16", "a"},
                      "--record-size applies to Intel HEX and S-record output only"},
        MisplacedCase{
            {"--fill", "0", "a"},
            "--fill applies to binary and C array output, --fill-range, --crc32, --crc32-stm32, "
            "--crc16 and --sum only"},
        // The output format that -o's extension names is the one the options are held to.
        MisplacedCase{{"-I", "ihex", "--start", "0", "-o", "fw.bin", "fw.hex"},
                      "--start applies to Intel HEX and S-record output only, and -o fw.bin "
                      "names binary output (-O chooses another format)"},
        MisplacedCase{{"--big-endian", "--lpc-checksum", "arm7", "a"},
                      "--big-endian applies to --crc32, --crc32-stm32, --crc16 and --sum only"},
        MisplacedCase{{"-I", "elf", "--max-size", "1M", "a"},
                      "--max-size applies to binary and C array output only"},
        MisplacedCase{{"-I", "elf", "--base", "0x100", "a"},
                      "--base applies to binary input or binary output only: this input holds "
                      "its own addresses"},
        MisplacedCase{{"-I", "coff", "a"},
                      "unknown input format 'coff' (binary, elf, ihex, srec or ti-txt)"},
        MisplacedCase{
            {"-O", "tekhex", "a"},
            "unknown output format 'tekhex' (binary, ihex, srec, verilog, ti-txt or c-array)"},
        MisplacedCase{{"-O", "ELF", "a"},
                      "'ELF' is an input format only (the output format is binary, ihex, srec, "
                      "verilog, ti-txt or c-array)"},
        MisplacedCase{{"-I", "verilog", "a"},
                      "'verilog' is an output format only (the input format is binary, elf, ihex, "
                      "srec or ti-txt)"},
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
        MisplacedCase{{"--info", "-", "a", "-"}, "standard input ('-') can be read only once"},
        // A FILE forgotten after --at ADDR: the option after it is meant as one.
        MisplacedCase{{"--at", "0x08004000", "-o", "fw.hex", "boot.hex"},
                      "option '--at' needs ADDR FILE, and '-o' is an option (a file of that name "
                      "is './-o')"},
        MisplacedCase{{"-o", "fw.hex", "--at=0", "--crc32=0", "1", "2", "boot.hex"},
                      "option '--at' needs ADDR FILE, and '--crc32=0' is an option (a file of "
                      "that name is './--crc32=0')"},
        MisplacedCase{{"-o", "fw.hex", "boot.hex", "--at", "0x08004000"},
                      "option '--at' needs ADDR FILE"},
        // Names slipped from those of the table, of the formats and of the LPC families.
        MisplacedCase{{"--ouput", "x", "a"}, "unknown option '--ouput'; did you mean '--output'?"},
        MisplacedCase{{"--big-endain", "a"},
                      "unknown option '--big-endain'; did you mean '--big-endian'?"},
        MisplacedCase{{"--crc", "0", "1", "2", "a"},
                      "unknown option '--crc'; did you mean '--crc32', '--crc32-stm32' or "
                      "'--crc16'?"},
        MisplacedCase{{"-i", "elf", "a"}, "unknown option '-i'; did you mean '-I'?"},
        MisplacedCase{{"--frobnicate", "a"}, "unknown option '--frobnicate'"},
        // One letter from each short option: no hint.
        MisplacedCase{{"-z", "a"}, "unknown option '-z'"},
        MisplacedCase{
            {"-O", "s20", "a"},
            "unknown output format 's20' (binary, ihex, srec, verilog, ti-txt or c-array); did "
            "you mean 's19'?"},
        MisplacedCase{
            {"-I", "ihx", "a"},
            "unknown input format 'ihx' (binary, elf, ihex, srec or ti-txt); did you mean "
            "'ihex'?"},
        MisplacedCase{{"--lpc-checksum", "cortexm", "a"},
                      "unknown LPC family 'cortexm' (cortex-m or arm7); did you mean "
                      "'cortex-m'?"},
        // Addresses that the run would refuse only after reading every input.
        MisplacedCase{{"--fill-range", "0x200", "0x100", "a"},
                      "--fill-range: the range 0x00000200 to 0x00000100 ends before it starts"},
        MisplacedCase{{"--crop", "0x08000000", "0x100000000", "a"},
                      "--crop: the range 0x08000000 to 0x100000000 goes past 4 GiB"},
        MisplacedCase{{"--crc16", "0xFFFFFF00", "+0x101", "0", "a"},
                      "--crc16: the range 0xFFFFFF00 to 0x100000000 goes past 4 GiB"},
        MisplacedCase{{"--crop", "0x100", "+0", "a"}, "--crop: the range +0 holds no byte"},
        MisplacedCase{{"--crc32", "0x08000000", "0x08003FFF", "0x08003FFE", "a"},
                      "--crc32: the CRC-32 at 0x08003FFE lies inside its own range 0x08000000 to "
                      "0x08003FFF"},
        MisplacedCase{
            {"--sum", "0", "0xF", "0x10", "--crc16", "0x08000002", "+0x100", "0x08000001", "a"},
            "--crc16: the CRC-16 at 0x08000001 runs into its own range 0x08000002 to "
            "0x08000101"},
        MisplacedCase{{"--sum", "0", "0x10", "0xFFFFFFFE", "a"},
                      "--sum: the sum at 0xFFFFFFFE goes past 4 GiB"},
        MisplacedCase{{"--crc32-stm32", "0x08000000", "+3", "0", "a"},
                      "--crc32-stm32: the STM32 CRC takes whole 32-bit words, and the range "
                      "0x08000000 to 0x08000002 holds 3 bytes"},
        MisplacedCase{{"--lpc-checksum", "arm7:0xFFFFFFE1", "a"},
                      "--lpc-checksum: the vector table at 0xFFFFFFE1 goes past 4 GiB"}));

// --info takes any input format, the address of a binary input, the fill of the whole image's
// gaps and standard input without an output.
TEST(CliOptions, ReadsInfoWithTheOptionsItUses) {
    // Standard input is accepted here without -o, which a conversion would demand, and --fill is
    // accepted although no binary output is named.
    auto options = parse_arguments({"--info", "--base", "0x08000000", "--fill", "0", "a.bin", "-"});
    EXPECT_TRUE(options.info);
    EXPECT_FALSE(options.json);
    EXPECT_EQ(options.encoder.base_address, 0x08000000u);
    EXPECT_EQ(options.image.fill, 0);
    EXPECT_EQ(options.files, (Args{"a.bin", "-"}));
    // --json comes before --info here and is still accepted, while --json alone is refused.
    // Whether it fits can therefore be judged only once all the arguments have been read.
    options = parse_arguments({"-I", "ihex", "--json", "--info", "a.hex", "b.hex"});
    EXPECT_TRUE(options.info);
    EXPECT_TRUE(options.json);
    EXPECT_EQ(options.input_format, InputFormat::Ihex);
    // --info is a switch, so a value after '=' is an error even where the value would agree with
    // it.
    EXPECT_THROW(parse_arguments({"--info=yes", "a"}), UsageError);
    // Unlike --help and --version, --info still needs a file to work on.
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
                                          "+0x100",       "0xFFFFFFFC",
                                          "--big-endian", "--lpc-checksum",
                                          "arm7:0x4000"});
    // Files keep the order of the command line, whether they came through --at or stood alone.
    EXPECT_EQ(options.files, (Args{"boot.hex", "-a@b:c=d.bin", "-"}));
    // One entry per file, at the same index as in files. The size is asserted because the next
    // lines index into the vector.
    ASSERT_EQ(options.addresses.size(), 3u);
    // boot.hex has no --at, so its entry is present but empty; leaving it out would shift the
    // addresses onto the wrong files.
    EXPECT_FALSE(options.addresses[0]);
    EXPECT_EQ(options.addresses[1], 0x08004000u);
    // An address of 0 that was given must not look like a missing one: an empty optional would not
    // compare equal to 0u.
    EXPECT_EQ(options.addresses[2], 0u);
    EXPECT_TRUE(options.merge());
    EXPECT_TRUE(options.image_run());
    const ImageSteps& steps = options.steps;
    // The offset is signed, so that data can move down as well as up.
    EXPECT_EQ(steps.offset, -0x100);
    // Both are dereferenced below, so the test has to stop here if either is empty.
    ASSERT_TRUE(steps.crop && steps.fill_range);
    EXPECT_EQ(steps.crop->last, 0xFFFFu);
    EXPECT_EQ(steps.fill_range->first, 0x10u);
    // Checksums form a list in the order given, CRC-32 before CRC-16, where crop and fill range
    // are single values.
    ASSERT_EQ(steps.checksums.size(), 2u);
    EXPECT_EQ(steps.checksums[0].kind, ChecksumKind::Crc32);
    // 0xFC is the byte right after the range's last, 0xFB. Adjacent is allowed; one lower would
    // lie inside the range.
    EXPECT_EQ(steps.checksums[0].at, 0xFCu);
    EXPECT_EQ(steps.checksums[1].kind, ChecksumKind::Crc16);
    EXPECT_EQ(steps.checksums[1].range.last, 0x1FFu);  // +LENGTH: END is START + LENGTH - 1
    EXPECT_EQ(steps.checksums[1].at, 0xFFFFFFFCu);
    // Byte order is one setting of the steps, shared by the checksums of the run, not a property
    // of each.
    EXPECT_TRUE(steps.big_endian);
    ASSERT_TRUE(steps.lpc);
    EXPECT_EQ(steps.lpc->family, LpcFamily::Arm7);
    // The text after the colon is the table's address, and the name before it is the family.
    EXPECT_EQ(steps.lpc->at, 0x4000u);
    // Without a colon the address stays empty, so that it can be told from an explicit 0. Reading
    // through the temporary is fine, as it lives until the end of the full expression.
    EXPECT_FALSE(parse_arguments({"--lpc-checksum", "cortex-m", "a"}).steps.lpc->at);

    // One FILE and none of these options: the conversion of old.
    EXPECT_FALSE(parse_arguments({"-o", "x.hex", "a.bin"}).image_run());
    // One file is enough for an image run once an image option is given. The explicit plus sign is
    // part of the accepted syntax.
    EXPECT_TRUE(parse_arguments({"--offset", "+16", "a.bin"}).image_run());
}

// --help is the list that a user reads to find an option: every option must be on it.
TEST(CliOptions, HelpListsEveryOption) {
    const std::string usage = help_text();
    // Some entries are longer than the option's name for a reason. '--crc32 ' ends in a blank so
    // that '--crc32-stm32' cannot satisfy it, and the bare '--' is sought with its line break and
    // indentation, since two dashes alone would match any long option.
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
                               "--json",
                               "\n      --   ",
                               "--crop START END|+LENGTH",
                               "--crc32 START END|+LENGTH AT",
                               "--crop 0x08000000 +0x10000"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    // Each option's lines, and the notes, fit a terminal of 80 columns.
    std::size_t start = 0;
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        // This also keeps the loop finite: with no final line break, end would be npos, end + 1
        // would wrap to 0, and the scan would start again from the top.
        ASSERT_NE(end, std::string::npos) << "the help ends in a line break";
        // The length leaves out the line break. 79 characters keep the last of the 80 columns
        // free.
        EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
        start = end + 1;
    }
}

// The help, the manual page and the command line document state the one rule of recognition that
// the format table makes, word for word once their markup and line breaks are taken out.
TEST(CliOptions, HelpManualAndDocumentStateTheOneRuleOfRecognition) {
    // Reduces manual page and Markdown text to bare words. For example '\fB\-I\fR', two blanks and
    // 'elf' become '-I elf': the font marks vanish, the escaped dash turns into a plain one and
    // the blanks shrink to one.
    const auto plain = [](std::string text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Close to the end of the text compare sees fewer than three characters and simply
            // reports a difference, so no length check is needed.
            if (text.compare(i, 3, "\\fB") == 0 || text.compare(i, 3, "\\fR") == 0 ||
                text.compare(i, 3, "\\fI") == 0) {
                // Two here and one from the loop's own step pass over the three characters of the
                // mark.
                i += 2;
            } else if (text.compare(i, 2, "\\-") == 0) {
                out += '-';
                ++i;
            } else if (text[i] == '\n' || text[i] == ' ') {
                // Line breaks count as blanks, and a run of them gives one blank, so a sentence
                // matches wherever the document wraps it. Blanks at the very start are dropped.
                if (!out.empty() && out.back() != ' ')
                    out += ' ';
            } else if (text[i] != '`') {
                out += text[i];
            }
        }
        return out;
    };
    // The rule itself does not go through plain, so it has to be free of line breaks, double
    // blanks and backquotes, or it could not be found in any of the texts.
    const std::string rule = recognition_rule();
    EXPECT_NE(plain(help_text()).find(rule), std::string::npos) << rule;
    for (const char* document : {"share/kovalde-cli.1", "docs/command-line.md"}) {
        // The documents are opened in the source tree, whose path the build supplies as a macro,
        // so the tree must still be there when the test runs.
        std::ifstream file(std::string(KOVALDE_SOURCE_DIR) + "/" + document);
        // Stops at a document that cannot be opened, which would otherwise be reported as stating
        // another rule.
        ASSERT_TRUE(file) << document;
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function called text.
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        EXPECT_NE(plain(text).find(rule), std::string::npos) << document << " states another:\n"
                                                             << rule;
    }
}

// GNU programs' --version: the name and version, the copyright and the licence, and the build.
TEST(CliOptions, VersionNamesTheLicenceAndTheBuild) {
    // Version and build are passed in as fixed strings, so the expected text does not depend on
    // the compiler running the test. The function adds the full stop after the build.
    EXPECT_EQ(version_text("1.2.3", "GCC 12.2.0 for x86_64 Linux"),
              "kovalde-cli 1.2.3\n"
              "Copyright (C) 2026 the Kovalde developers\n"
              "License MIT: <https://opensource.org/license/mit>.\n"
              "This is free software: you are free to change and redistribute it.\n"
              "There is NO WARRANTY, to the extent permitted by law.\n"
              "\n"
              "Built with GCC 12.2.0 for x86_64 Linux.\n");
}

// Without -O, the output format is the one that -o's extension names, in any letter case.
struct ExtensionCase {
    Args arguments;
    OutputFormat format;
    // Needed beside the format because Intel HEX can come about in different ways: '-o fw.ihx'
    // gives it by extension, '-o fw.elf' by default.
    OutputFormatFrom from;
};

void PrintTo(const ExtensionCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.arguments);
}

class OutputFormatOfOutput : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(OutputFormatOfOutput, FollowsTheExtensionUnlessOGivesIt) {
    const CliOptions options = parse_arguments(GetParam().arguments);
    EXPECT_EQ(options.output_format, GetParam().format);
    EXPECT_EQ(options.output_format_from, GetParam().from);
}

// The extension is looked for in the last part of the path only, so 'out.srec/fw' has none, and a
// name such as '.bin', whose only dot comes first, has none either. 'fw.elf' falls back to the
// default too, since ELF is not an output format.
INSTANTIATE_TEST_SUITE_P(
    CliOptions, OutputFormatOfOutput,
    ::testing::Values(
        ExtensionCase{{"-I", "ihex", "-o", "fw.bin", "fw.hex"},
                      OutputFormat::Binary,
                      OutputFormatFrom::Extension},
        ExtensionCase{
            {"-o", "out/FW.S19", "fw.bin"}, OutputFormat::Srec, OutputFormatFrom::Extension},
        ExtensionCase{{"-o", "fw.sx", "fw.bin"}, OutputFormat::Srec, OutputFormatFrom::Extension},
        ExtensionCase{{"-ofw.s3", "fw.bin"}, OutputFormat::Srec, OutputFormatFrom::Extension},
        ExtensionCase{{"-I", "elf", "--output=fw.ihx", "fw.elf"},
                      OutputFormat::Ihex,
                      OutputFormatFrom::Extension},
        // A merge takes it as well.
        ExtensionCase{{"-o", "fw.mot", "boot.hex", "app.hex"},
                      OutputFormat::Srec,
                      OutputFormatFrom::Extension},
        // -O wins, before or after -o.
        ExtensionCase{
            {"-o", "fw.bin", "-O", "srec", "fw.bin"}, OutputFormat::Srec, OutputFormatFrom::Option},
        ExtensionCase{
            {"-O", "ihex", "-o", "fw.s19", "fw.bin"}, OutputFormat::Ihex, OutputFormatFrom::Option},
        // Standard output, a name without a known extension or a folder's: Intel HEX.
        ExtensionCase{
            {"-o", "-", "-I", "srec", "-"}, OutputFormat::Ihex, OutputFormatFrom::Default},
        ExtensionCase{{"-o", "fw.elf", "fw.bin"}, OutputFormat::Ihex, OutputFormatFrom::Default},
        ExtensionCase{
            {"-o", "out.srec/fw", "fw.bin"}, OutputFormat::Ihex, OutputFormatFrom::Default},
        ExtensionCase{{"-o", ".bin", "fw.elf"}, OutputFormat::Ihex, OutputFormatFrom::Default},
        ExtensionCase{{"fw.bin"}, OutputFormat::Ihex, OutputFormatFrom::Default}));

// -I and -O take a format's name or an alias in any letter case.
TEST(CliOptions, FormatNamesTakeAliasesInAnyCase) {
    // Parses a whole command line for each name, so the aliases are tested through -I itself and
    // not through a lookup behind it.
    const auto input = [](const std::string& name) {
        return parse_arguments({"-I", name, "-O", "binary", "a"}).input_format;
    };
    for (const char* name : {"ihex", "IHEX", "hex", "Intel"})
        EXPECT_EQ(input(name), InputFormat::Ihex) << name;
    for (const char* name : {"srec", "S19", "mot", "Motorola"})
        EXPECT_EQ(input(name), InputFormat::Srec) << name;
    for (const char* name : {"elf", "ELF"})
        EXPECT_EQ(input(name), InputFormat::Elf) << name;
    const auto output = [](const std::string& name) {
        return parse_arguments({"-O", name, "-I", "elf", "a"}).output_format;
    };
    for (const char* name : {"BINARY", "bin", "Raw"})
        EXPECT_EQ(output(name), OutputFormat::Binary) << name;
    EXPECT_EQ(output("HEX"), OutputFormat::Ihex);
    EXPECT_EQ(output("s19"), OutputFormat::Srec);
}

// A range is START END, END its last byte, or START +LENGTH; each reaches the last byte of the
// 4 GiB, and a checksum may lie right below its range or at the top.
TEST(CliOptions, RangesTakeALengthAndReachTheLastByte) {
    // A length becomes a last byte by START + LENGTH - 1: 0x08000000 + 0x10000 - 1 is 0x0800FFFF.
    // The CRC-32 at 0xFC fills 0xFC to 0xFF and so ends right below its range at 0x100.
    const auto options = parse_arguments({"--crop", "0x08000000", "+0x10000", "--fill-range",
                                          "0xFFFFFF00", "0xFFFFFFFF", "--crc32", "0x100", "+0x100",
                                          "0xFC", "--sum", "0", "+0xFFFFFFF0", "0xFFFFFFFC",
                                          "--lpc-checksum", "cortex-m:0xFFFFFFE0", "a"});
    ASSERT_TRUE(options.steps.crop && options.steps.fill_range);
    EXPECT_EQ(options.steps.crop->first, 0x08000000u);
    EXPECT_EQ(options.steps.crop->last, 0x0800FFFFu);
    EXPECT_EQ(options.steps.fill_range->last, 0xFFFFFFFFu);
    ASSERT_EQ(options.steps.checksums.size(), 2u);
    EXPECT_EQ(options.steps.checksums[0].range.last, 0x1FFu);
    // 0 + 0xFFFFFFF0 - 1 is 0xFFFFFFEF, which leaves the sum's four bytes at 0xFFFFFFFC clear of
    // the range and ending on the last address.
    EXPECT_EQ(options.steps.checksums[1].range.last, 0xFFFFFFEFu);
    // The highest place for a table: its 32 bytes end exactly at 0xFFFFFFFF. MisplacedOptions has
    // the next address, 0xFFFFFFE1, refused.
    EXPECT_EQ(options.steps.lpc->at, 0xFFFFFFE0u);
}

// These are the exception to the rule that at least one file must be named; an empty argument list
// is refused in UsageErrors.
TEST(CliOptions, HelpAndVersionNeedNoFile) {
    EXPECT_TRUE(parse_arguments({"-h"}).help);
    EXPECT_TRUE(parse_arguments({"--help"}).help);
    EXPECT_TRUE(parse_arguments({"--version"}).version);
}

// The parameter is the argument list itself, which GoogleTest can print as a container, so no
// PrintTo is needed.
class UsageErrors : public ::testing::TestWithParam<Args> {};

TEST_P(UsageErrors, AreRefused) {
    // Only the type of the exception is held here; cases whose wording matters belong in
    // MisplacedOptions.
    EXPECT_THROW(parse_arguments(GetParam()), UsageError);
}

// Many values lie one step past a limit: record size 256, fill 256, base 4294967296 (2^32) and
// 4097M, which is 1 MiB over 4 GiB. The base of 23 nines does not fit 64 bits either, so it must
// be caught as an overflow and not wrap into an acceptable number.
INSTANTIATE_TEST_SUITE_P(
    CliOptions, UsageErrors,
    ::testing::Values(Args{}, Args{"--frobnicate", "a"}, Args{"-x", "a"}, Args{"-o"},
                      Args{"-o", "out", "-", "-"}, Args{"--output=", "a"},
                      Args{"--record-size", "0", "a"}, Args{"--record-size", "256", "a"},
                      Args{"--record-size", "-1", "a"}, Args{"--record-size", "12x", "a"},
                      Args{"--record-size", "", "a"}, Args{"--base", "0x", "a"},
                      Args{"--base", "0x100000000", "a"}, Args{"--base", "4294967296", "a"},
                      Args{"--base", "99999999999999999999999", "a"}, Args{"--help=yes"},
                      Args{"-I"}, Args{"-I", "", "a"}, Args{"-"},
                      Args{"-o", "out", "--at", "0x100"}, Args{"--start", "0x100000000", "a"},
                      Args{"--start", "", "a"},
                      Args{"-I", "ihex", "-O", "binary", "--fill", "256", "a"},
                      Args{"-I", "ihex", "-O", "binary", "--fill", "-1", "a"},
                      Args{"-I", "ihex", "-O", "binary", "--max-size", "0", "a"},
                      Args{"-I", "ihex", "-O", "binary", "--max-size", "5G", "a"},
                      Args{"-I", "ihex", "-O", "binary", "--max-size", "4097M", "a"},
                      Args{"-I", "ihex", "-O", "binary", "--max-size", "1X", "a"},
                      Args{"-I", "ihex", "-O", "binary", "--max-size", "M", "a"}));

// A second list for the same suite; the prefix must differ from the first so that the test names
// stay unique. A length is accepted only as the second half of a range, so '+0 1' fails, and '--'
// after an address does not count as the FILE that --at needs.
INSTANTIATE_TEST_SUITE_P(
    ImageOptions, UsageErrors,
    ::testing::Values(Args{"-o", "out", "-", "-"}, Args{"--at", "0x100"},
                      Args{"--at", "0x100000000", "a"}, Args{"--lpc-checksum", "cortex-a", "a"},
                      Args{"--lpc-checksum", "arm7:", "a"}, Args{"--crc32", "0", "1"},
                      Args{"--crop", "0"}, Args{"--offset", "--1", "a"},
                      Args{"--offset", "0x100000000", "a"}, Args{"--big-endian=yes", "a"},
                      Args{"--crop", "0", "+", "a"}, Args{"--crop", "0", "+-1", "a"},
                      Args{"--crop", "+0", "1", "a"}, Args{"--at", "0", "--", "a"}));

}  // namespace
}  // namespace kovalde::cli
