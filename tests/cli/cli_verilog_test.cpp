// Verilog output of kovalde-cli held byte for byte to objcopy -O verilog, at each word width, for
// a raw binary input, an Intel HEX input with gaps, ELF files of both byte orders, and a merge.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>

#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::quoted;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// An Intel HEX text of two runs, the first in two records that meet, the second past 64 KiB, each
// of an odd length and starting at a multiple of 8, so that each width takes it.
const char kGappedHex[] =
    ":10001000000102030405060708090A0B0C0D0E0F68\n"
    ":070020001011121314151654\n"
    ":020000040001F9\n"
    ":0B0008002122232425262728292A2B4B\n"
    ":00000001FF\n";

struct VerilogCase {
    const char* name;
    std::size_t binary_size;  // 0: the input is kGappedHex
    unsigned width;
};

void PrintTo(const VerilogCase& c, std::ostream* os) {
    *os << c.name << ", width " << c.width;
}

class VerilogPeer : public ::testing::TestWithParam<VerilogCase> {
  protected:
    void SetUp() override {
        if (std::system("command -v objcopy >/dev/null") != 0)
            GTEST_SKIP() << "objcopy is not installed (scripts/install-deps.sh)";
    }

    ::testing::AssertionResult run(const std::string& command) {
        const testing::CliRun result = testing::run_in_folder(folder_.path(), command);
        if (result.status == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << command << "\nstatus " << result.status << "\n"
                                             << result.err;
    }

    TempFolder folder_;
};

TEST_P(VerilogPeer, WritesWhatObjcopyWrites) {
    const VerilogCase& c = GetParam();
    const std::string width = std::to_string(c.width);
    std::string input = "data.hex";
    std::string format = "ihex";
    if (c.binary_size > 0) {
        input = "data.bin";
        format = "binary";
        write_file(folder_ / input, testing::random_bytes(c.binary_size, 7));
    } else {
        write_file(folder_ / input, std::string(kGappedHex));
    }
    ASSERT_TRUE(run("objcopy -I " + format + " -O verilog --verilog-data-width " + width + " " +
                    input + " theirs.vmem"));
    ASSERT_TRUE(run(quoted(KOVALDE_CLI_PATH) + " -I " + format + " --verilog-width " + width +
                    " -o ours.vmem " + input));
    EXPECT_EQ(read_file(folder_ / "ours.vmem"), read_file(folder_ / "theirs.vmem"));
    // Into standard output, the format named by -O.
    const testing::CliRun piped = testing::run_in_folder(
        folder_.path(), quoted(KOVALDE_CLI_PATH) + " -I " + format +
                            " -O verilog --verilog-width " + width + " -o - " + input);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, read_file(folder_ / "theirs.vmem"));
}

INSTANTIATE_TEST_SUITE_P(
    Widths, VerilogPeer,
    ::testing::Values(VerilogCase{"one_byte", 1, 1}, VerilogCase{"one_line", 16, 1},
                      VerilogCase{"odd_tail", 37, 1}, VerilogCase{"odd_tail", 37, 2},
                      VerilogCase{"odd_tail", 37, 4}, VerilogCase{"odd_tail", 37, 8},
                      VerilogCase{"blocks", 300000, 4}, VerilogCase{"gapped_hex", 0, 1},
                      VerilogCase{"gapped_hex", 0, 2}, VerilogCase{"gapped_hex", 0, 4},
                      VerilogCase{"gapped_hex", 0, 8}),
    [](const auto& info) {
        return std::string(info.param.name) + "_" + std::to_string(info.param.width);
    });

// An ELF file names its machine's byte order: a little-endian machine's words are written as
// their values, a big-endian one's in address order, as objcopy writes them. Two sections, the
// second ending short of a word, each in a segment of its own, linked for an ARM core of each byte
// order.
TEST(VerilogElf, WritesEachByteOrderAsObjcopyDoes) {
    if (std::system("command -v objcopy >/dev/null && command -v arm-none-eabi-ld >/dev/null") != 0)
        GTEST_SKIP() << "objcopy or arm-none-eabi-ld is not installed (scripts/install-deps.sh)";
    TempFolder folder;
    write_file(folder / "a.bin", testing::random_bytes(40, 5));
    write_file(folder / "b.bin", testing::random_bytes(13, 6));
    write_file(folder / "fw.s", std::string(".section .text\n.incbin \"a.bin\"\n"
                                            ".section .rodata\n.incbin \"b.bin\"\n"));
    write_file(folder / "fw.ld", std::string("PHDRS { a PT_LOAD; b PT_LOAD; }\n"
                                             "SECTIONS { .text 0x1000 : { *(.text) } :a\n"
                                             "           .rodata 0x2000 : { *(.rodata) } :b }\n"));
    const std::string cli = quoted(KOVALDE_CLI_PATH);
    for (const char* order : {"-EL", "-EB"}) {
        const std::string elf = std::string(order + 1) + ".elf";
        ASSERT_EQ(testing::run_in_folder(folder.path(), std::string("arm-none-eabi-as ") + order +
                                                            " -o fw.o fw.s && arm-none-eabi-ld " +
                                                            order + " -T fw.ld -o " + elf + " fw.o")
                      .status,
                  0);
        for (const char* width : {"1", "2", "4", "8"}) {
            SCOPED_TRACE(elf + ", width " + width);
            ASSERT_EQ(testing::run_in_folder(
                          folder.path(), std::string("objcopy -O verilog --verilog-data-width ") +
                                             width + " " + elf + " theirs.vmem")
                          .status,
                      0);
            const testing::CliRun ours = testing::run_in_folder(
                folder.path(), cli + " --verilog-width " + width + " -o ours.vmem " + elf);
            ASSERT_EQ(ours.status, 0) << ours.err;
            EXPECT_EQ(read_file(folder / "ours.vmem"), read_file(folder / "theirs.vmem"));
        }
    }
    // A merge is one machine's image: a raw binary beside a little-endian ELF file is written as
    // that machine's words; ELF files of both byte orders cannot share words.
    write_file(folder / "four.bin", std::string("\x01\x02\x03\x04"));
    const testing::CliRun merged = testing::run_in_folder(
        folder.path(), cli + " -O verilog --verilog-width 4 -o - EL.elf --at 0x3000 four.bin");
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(merged.out.find("@00000C00\r\n04030201\r\n"), std::string::npos) << merged.out;
    ASSERT_EQ(
        testing::run_in_folder(folder.path(), "arm-none-eabi-ld -EB -Ttext=0x8000 -o far.elf fw.o")
            .status,
        0);
    const testing::CliRun mixed = testing::run_in_folder(
        folder.path(), cli + " --verilog-width 4 -o mixed.vmem EL.elf far.elf");
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.err.find("both byte orders"), std::string::npos) << mixed.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "mixed.vmem"));
}

// A merge, and a step, go through the image to the same text as objcopy makes of the merged HEX.
TEST(VerilogRun, MergeWithStepsWritesWhatObjcopyWritesOfTheImage) {
    if (std::system("command -v objcopy >/dev/null") != 0)
        GTEST_SKIP() << "objcopy is not installed (scripts/install-deps.sh)";
    TempFolder folder;
    write_file(folder / "a.hex", std::string(kGappedHex));
    write_file(folder / "b.bin", testing::random_bytes(40, 3));
    const std::string cli = quoted(KOVALDE_CLI_PATH);
    const std::string inputs = " a.hex --at 0x400 b.bin --crc32 0x400 0x427 0x428";
    for (const char* width : {"1", "4"}) {
        SCOPED_TRACE(width);
        ASSERT_EQ(testing::run_in_folder(folder.path(), cli + " -o merged.hex" + inputs).status, 0);
        ASSERT_EQ(testing::run_in_folder(folder.path(), std::string("objcopy -I ihex -O verilog "
                                                                    "--verilog-data-width ") +
                                                            width + " merged.hex theirs.vh")
                      .status,
                  0);
        const testing::CliRun ours = testing::run_in_folder(
            folder.path(), cli + " --verilog-width " + width + " -o ours.vh" + inputs);
        ASSERT_EQ(ours.status, 0) << ours.err;
        EXPECT_EQ(read_file(folder / "ours.vh"), read_file(folder / "theirs.vh"));
    }
}

// A run that starts inside a word is refused, its address named, and nothing is left behind.
TEST(VerilogRun, RefusesARunThatStartsInsideAWord) {
    TempFolder folder;
    write_file(folder / "odd.hex", std::string(":020011000102EA\n:00000001FF\n"));
    const testing::CliRun run = testing::run_in_folder(
        folder.path(), quoted(KOVALDE_CLI_PATH) + " --verilog-width 2 -o out.vmem odd.hex");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("0x00000011"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--verilog-width"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.vmem"));
}

}  // namespace
}  // namespace kovalde
