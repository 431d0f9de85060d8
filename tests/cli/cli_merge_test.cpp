// kovalde-cli merging inputs and shaping the image, held to srec_cat doing the same with the same
// files, address by address (srec_cmp), and to vector tables worked out by hand.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/elf_builder.h"
#include "tests/support/shell.h"
#include "tests/support/shell_folder_test.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::Bytes;
using testing::CliRun;
using testing::quoted;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Runs commands in a folder of their own, with a folder of their own for temporary files, after
// writing the inputs that every case draws on:
//   boot.bin  16 KiB, and boot.hex: the same at 0x08000000, with a start address, by srec_cat
//   app.bin   100000 bytes, meant for 0x08004000; app.s19: the same by srec_cat
//   fw.elf    an ARM ELF file of two segments, 0x08020000 and 0x08030100, entry 0x08020101;
//             elf.hex: its segments' bytes by srec_cat
//   -x.bin    the second half of boot.bin, a name that starts with '-'
class CliMerge : public testing::ShellFolderTest {
  protected:
    void SetUp() override {
        const Bytes boot = testing::random_bytes(0x4000, 31);
        write_file(folder / "boot.bin", boot);
        write_file(folder / "-x.bin", Bytes(boot.begin() + 0x2000, boot.end()));
        write_file(folder / "app.bin", testing::random_bytes(100000, 32));
        testing::ElfSpec elf;
        elf.entry = 0x08020101;
        elf.segments = {{0x100, 0x08020000, 0x1000}, {0x1100, 0x08030100, 0x2345}};
        write_file(folder / "fw.elf", testing::build_elf(elf, 0x3500));
        // An ELF file that its name makes raw binary, and a damaged TI-TXT without extension.
        write_file(folder / "elf.bin", testing::build_elf(elf, 0x3500));
        write_file(folder / "table", std::string("@08040000\n01 0G\nq\n"));
        ASSERT_TRUE(
            run("srec_cat boot.bin -binary -offset 0x08000000 -execution-start-address "
                "0x08000101 -o boot.hex -intel"));
        ASSERT_TRUE(run("srec_cat app.bin -binary -offset 0x08004000 -o app.s19 -motorola"));
        // The segments' bytes, cut from the file by srec_cat.
        ASSERT_TRUE(
            run("srec_cat fw.elf -binary -crop 0x100 0x1100 -offset 0x0801FF00 fw.elf "
                "-binary -crop 0x1100 0x3445 -offset 0x0802F000 -execution-start-address "
                "0x08020101 -o elf.hex -intel"));
    }
};

// Inputs merged by kovalde-cli, and by srec_cat.
struct MergeCase {
    const char* name;
    std::string ours;  // kovalde-cli's options and inputs, without -o
    std::string peer;  // srec_cat's inputs and filters, without -o
    const char* low;   // the lowest address of the data
    // Where two inputs have start addresses, the one to take for a text output.
    std::string start = "";
};

void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.name << ": kovalde-cli " << c.ours << " / srec_cat " << c.peer;
}

class Merge : public CliMerge, public ::testing::WithParamInterface<MergeCase> {};

// The same data at the same addresses, in each output format, as srec_cmp compares them; and
// srec_cat reads our HEX back as its own.
TEST_P(Merge, GivesWhatSrecCatGives) {
    const MergeCase& c = GetParam();
    ASSERT_TRUE(run("srec_cat " + c.peer + " -o peer.hex -intel"));
    ASSERT_TRUE(run(cli() + " " + c.ours + c.start + " -o ours.hex"));
    EXPECT_TRUE(run("srec_cmp ours.hex -intel peer.hex -intel"));
    ASSERT_TRUE(run(cli() + " -O srec " + c.ours + c.start + " -o ours.srec"));
    EXPECT_TRUE(run("srec_cmp ours.srec -motorola peer.hex -intel"));
    // A binary image from the lowest address, its gaps filled as srec_cat fills them.
    ASSERT_TRUE(run(cli() + " -O binary --fill 0xA5 " + c.ours + " -o ours.bin"));
    ASSERT_TRUE(run("srec_cat '(' peer.hex -intel -fill 0xA5 -over peer.hex -intel ')' -offset -" +
                    std::string(c.low) + " -o peer.bin -binary"));
    EXPECT_TRUE(read_file(folder / "ours.bin") == read_file(folder / "peer.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Merge,
    ::testing::Values(
        // The bootloader's HEX and the application's binary into one HEX.
        MergeCase{"hex and binary", "boot.hex --at 0x08004000 app.bin",
                  "boot.hex -intel app.bin -binary -offset 0x08004000", "0x08000000"},
        MergeCase{"binary and s-record", "--at 0x08000000 boot.bin app.s19",
                  "boot.bin -binary -offset 0x08000000 app.s19 -motorola", "0x08000000"},
        MergeCase{"elf, hex and s-record", "fw.elf boot.hex app.s19",
                  "elf.hex -intel boot.hex -intel app.s19 -motorola -execution-start-address "
                  "0x08000101",
                  "0x08000000", " --start 0x08000101"},
        // The same data twice, once from a file whose name starts with '-': overlaps that agree.
        MergeCase{"equal overlap", "boot.hex --at 0x08000000 boot.bin --at 0x08002000 -x.bin",
                  "boot.hex -intel", "0x08000000"},
        MergeCase{"offset, crop and fill",
                  "--offset -0x08000000 --crop 0x1000 0x20FFF --fill 0x00 --fill-range 0x1C000 "
                  "0x1FFFF boot.hex app.s19 fw.elf",
                  "'(' boot.hex -intel app.s19 -motorola elf.hex -intel ')' -offset -0x08000000 "
                  "-crop 0x1000 0x21000 -fill 0x00 0x1C000 0x20000 -execution-start-address 0x10",
                  "0x1000", " --start 0x10"}),
    [](const auto& info) { return testing::case_name(info.param.name); });

// The bootloader's HEX and the application's binary in one HEX, from the README: srec_cat reads
// it back with the data of both, in place.
TEST_F(CliMerge, BootloaderHexAndApplicationBinaryReadBackWithSrecCat) {
    ASSERT_TRUE(run(cli() + " -o fw.hex boot.hex --at 0x08004000 app.bin"));
    ASSERT_TRUE(
        run("srec_cat fw.hex -intel -crop 0x08000000 0x08004000 -offset -0x08000000 -o "
            "boot.back -binary"));
    ASSERT_TRUE(
        run("srec_cat fw.hex -intel -crop 0x08004000 0x08100000 -offset -0x08004000 -o "
            "app.back -binary"));
    EXPECT_TRUE(read_file(folder / "boot.back") == read_file(folder / "boot.bin"));
    EXPECT_TRUE(read_file(folder / "app.back") == read_file(folder / "app.bin"));
    // The bootloader's start address goes along.
    EXPECT_NE(read_file(folder / "fw.hex").find(":0400000508000101"), std::string::npos);
}

// A pipe as one input of a merge, or as the only input of a checksum, gives what the file gives.
TEST_F(CliMerge, TakesStandardInputFromAPipe) {
    ASSERT_TRUE(run("cat app.bin | " + cli() + " -o piped.hex boot.hex --at 0x08004000 -"));
    ASSERT_TRUE(run(cli() + " -o file.hex boot.hex --at 0x08004000 app.bin"));
    EXPECT_EQ(read_file(folder / "piped.hex"), read_file(folder / "file.hex"));
    const std::string crc = " --base 0x100 --crc32 0x100 0x10F 0x110 -o ";
    ASSERT_TRUE(run("cat boot.bin | " + cli() + crc + "piped.hex -"));
    ASSERT_TRUE(run(cli() + crc + "file.hex boot.bin"));
    EXPECT_EQ(read_file(folder / "piped.hex"), read_file(folder / "file.hex"));
}

// Which start address the merged image gets.
struct StartCase {
    const char* name;
    std::string command;  // options and inputs, without -o
    std::string record;   // the start linear address record expected, or "" for none
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name << ": " << c.command;
}

class MergeStart : public CliMerge, public ::testing::WithParamInterface<StartCase> {};

TEST_P(MergeStart, ComesFromTheOneInputThatHasOneOrFromStart) {
    const StartCase& c = GetParam();
    ASSERT_TRUE(run(cli() + " " + c.command + " -o out.hex"));
    const std::string hex = read_file(folder / "out.hex");
    const auto at = hex.find(":04000005");
    if (c.record.empty()) {
        EXPECT_EQ(at, std::string::npos) << hex.substr(at);
    } else {
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(hex.substr(at, 17), c.record);
        EXPECT_EQ(at, hex.rfind(":04000005")) << "one start record";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeStart,
    ::testing::Values(
        StartCase{"none", "--at 0x08000000 boot.bin app.s19", ""},
        StartCase{"the hex's", "--at 0x08004000 app.bin boot.hex", ":0400000508000101"},
        StartCase{"the elf's, with the same from an input that repeats it",
                  "fw.elf --at 0 boot.bin elf.hex", ":0400000508020101"},
        StartCase{"--start in place of two", "fw.elf boot.hex --start 0x1234", ":0400000500001234"},
        StartCase{"moved with the offset", "boot.hex app.s19 --offset 0x10000000",
                  ":0400000518000101"}),
    [](const auto& info) { return testing::case_name(info.param.name); });

// A checksum written by kovalde-cli, and by srec_cat's filter of the same name, over an image
// with gaps (boot.hex, then app.s19 from 0x08004000 to 0x0801C69F, then nothing up to the end of
// the range). Ours fills the range too, so that the whole images compare.
struct ChecksumCase {
    const char* name;
    std::string ours;    // the checksum's options
    std::string filter;  // srec_cat's filter
};

void PrintTo(const ChecksumCase& c, std::ostream* os) {
    *os << c.name << ": " << c.ours << " / " << c.filter;
}

class ChecksumPeer : public CliMerge, public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(ChecksumPeer, IsWhatSrecCatWrites) {
    const ChecksumCase& c = GetParam();
    const std::string at = "0x0801FFFC";
    ASSERT_TRUE(run(cli() + " boot.hex app.s19 --fill-range 0x08000000 0x0801FFFB " + c.ours +
                    " -o ours.hex"));
    ASSERT_TRUE(
        run("srec_cat '(' boot.hex -intel app.s19 -motorola ')' -fill 0xFF 0x08000000 "
            "0x0801FFFC " +
            c.filter + " -o peer.hex -intel"));
    EXPECT_TRUE(run("srec_cmp ours.hex -intel peer.hex -intel"));

    // Without the fill the gaps count as the fill all the same, and stay gaps.
    ASSERT_TRUE(run(cli() + " boot.hex app.s19 " + c.ours + " -o gaps.hex"));
    const auto stored = [&](const std::string& hex) {
        return shell("srec_cat " + hex + " -intel -crop " + at + " 0x08020000 -o - -hex-dump").out;
    };
    EXPECT_NE(stored("peer.hex"), "");
    EXPECT_EQ(stored("gaps.hex"), stored("peer.hex"));
    ASSERT_TRUE(run("srec_cat gaps.hex -intel -exclude " + at + " 0x08020000 -o data.hex -intel"));
    ASSERT_TRUE(run("srec_cat boot.hex -intel app.s19 -motorola -o inputs.hex -intel"));
    EXPECT_TRUE(run("srec_cmp data.hex -intel inputs.hex -intel"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChecksumPeer,
    ::testing::Values(
        ChecksumCase{"crc32", "--crc32 0x08000000 0x0801FFFB 0x0801FFFC", "-crc32-l-e 0x0801FFFC"},
        ChecksumCase{"crc32 over a length", "--crc32 0x08000000 +0x1FFFC 0x0801FFFC",
                     "-crc32-l-e 0x0801FFFC"},
        ChecksumCase{"crc32 big endian", "--crc32 0x08000000 0x0801FFFB 0x0801FFFC --big-endian",
                     "-crc32-b-e 0x0801FFFC"},
        ChecksumCase{"stm32", "--crc32-stm32 0x08000000 0x0801FFFB 0x0801FFFC",
                     "-STM32 0x0801FFFC"},
        ChecksumCase{"stm32 big endian",
                     "--crc32-stm32 0x08000000 0x0801FFFB 0x0801FFFC --big-endian",
                     "-STM32-b-e 0x0801FFFC"},
        // srec_cat's default CRC-16 is another one (CRC-16/SPI-FUJITSU, 0xE5CC for
        // "123456789"): -broken makes it CRC-16/IBM-3740.
        ChecksumCase{"crc16", "--crc16 0x08000000 0x0801FFFB 0x0801FFFC --big-endian",
                     "-crc16-b-e 0x0801FFFC -broken"},
        ChecksumCase{"crc16 little endian", "--crc16 0x08000000 0x0801FFFB 0x0801FFFC",
                     "-crc16-l-e 0x0801FFFC -broken"},
        ChecksumCase{"sum", "--sum 0x08000000 0x0801FFFB 0x0801FFFC",
                     "-checksum-positive-l-e 0x0801FFFC 4 1"}),
    [](const auto& info) { return testing::case_name(info.param.name); });

// Vector tables worked out by hand (the values are checksums_test.cpp's): the word goes in,
// and the eight words of the output sum to zero.
struct LpcCase {
    const char* name;
    std::array<std::uint32_t, 8> words;  // as the input holds them
    std::string option;
    std::size_t index;
    std::uint32_t expected;
};

void PrintTo(const LpcCase& c, std::ostream* os) {
    *os << c.name << ": " << c.option;
}

class LpcWord : public CliMerge, public ::testing::WithParamInterface<LpcCase> {};

TEST_P(LpcWord, MakesTheVectorTableSumToZero) {
    const LpcCase& c = GetParam();
    Bytes table;
    for (const std::uint32_t word : c.words)
        for (int k = 0; k < 4; ++k)
            table.push_back(static_cast<std::uint8_t>(word >> (8 * k)));
    const Bytes rest = testing::random_bytes(200, 33);
    table.insert(table.end(), rest.begin(), rest.end());
    write_file(folder / "fw.bin", table);
    ASSERT_TRUE(run(cli() + " -O binary --at 0x100 fw.bin " + c.option + " -o out.bin"));
    const std::string out = read_file(folder / "out.bin");
    ASSERT_EQ(out.size(), table.size());
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word |= std::uint32_t{static_cast<std::uint8_t>(out[4 * i + k])} << (8 * k);
        EXPECT_EQ(word, i == c.index ? c.expected : c.words[i]) << "word " << i;
        sum += word;
    }
    EXPECT_EQ(sum, 0u);
    // Nothing else changed.
    EXPECT_TRUE(out.substr(32) == std::string(rest.begin(), rest.end()));
}

INSTANTIATE_TEST_SUITE_P(Cases, LpcWord,
                         ::testing::Values(LpcCase{"cortex-m",
                                                   {0x10008000, 0xC1, 0xC9, 0xCB, 0xCD, 0xCF, 0xD1,
                                                    0x12345678},
                                                   "--lpc-checksum cortex-m",
                                                   7,
                                                   0xEFFF7B3E},
                                           LpcCase{"arm7 at an address given",
                                                   {0xE59FF018, 0xE59FF018, 0xE59FF018, 0xE59FF018,
                                                    0xE59FF018, 0, 0xE59FF018, 0xE59FF018},
                                                   "--lpc-checksum arm7:0x100",
                                                   5,
                                                   0xB8A06F58}),
                         [](const auto& info) { return testing::case_name(info.param.name); });

// What cannot be done: one line that says why, status 1, and nothing written, also where the
// output was there before. What can be known before anything is read is a usage error, status 2:
// the line, then the hint.
struct RefusalCase {
    const char* name;
    std::string command;  // options and inputs, without -o
    std::string message;  // what the line says after "kovalde-cli: out.hex: "
    // Whom the line names: the file at fault, else the output of a merge or the input of a
    // conversion of one; no one for a usage error.
    std::string who = "out.hex";
    int status = 1;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name << ": " << c.command;
}

class Refusal : public CliMerge, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, SaysWhyInOneLineAndWritesNothing) {
    const RefusalCase& c = GetParam();
    write_file(folder / "out.hex", std::string("old\n"));
    const auto before = folder.names();
    const CliRun result = shell(cli() + " " + c.command + " -o out.hex");
    EXPECT_EQ(result.status, c.status);
    if (c.status == 2)
        EXPECT_EQ(result.err, "kovalde-cli: " + c.message +
                                  "\nTry 'kovalde-cli --help' for more information.\n");
    else
        EXPECT_EQ(result.err, "kovalde-cli: " + c.who + ": " + c.message + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(folder.names(), before);
    EXPECT_EQ(read_file(folder / "out.hex"), "old\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        RefusalCase{"conflict", "boot.hex --at 0x08003FFF app.bin",
                    "DADOS DIFERENTES NO MESMO ENDERECO: app.bin gives 0x08003FFF the value D7, "
                    "but boot.hex gave it 08"},
        RefusalCase{"two start addresses", "boot.hex fw.elf",
                    "NAO FOI POSSIVEL MONTAR A IMAGEM: boot.hex starts at 0x08000101, fw.elf at "
                    "0x08020101: one start address is needed (--start chooses)"},
        RefusalCase{"binary without an address", "boot.hex app.bin",
                    "NAO FOI POSSIVEL MONTAR A IMAGEM: raw binary (its extension), which needs "
                    "the address of its first byte (--at)",
                    "app.bin"},
        RefusalCase{"ELF magic in a file named .bin", "boot.hex elf.bin",
                    "NAO FOI POSSIVEL MONTAR A IMAGEM: raw binary (its extension), which needs "
                    "the address of its first byte (--at)",
                    "elf.bin"},
        RefusalCase{"a damaged TI-TXT second", "boot.hex table",
                    "ARQUIVO TI-TXT INVALIDO: line 2: 'G' is not a hex digit (TI-TXT by its "
                    "content)",
                    "table"},
        RefusalCase{"crop leaving nothing", "boot.hex app.s19 --crop 0x09000000 0x0900FFFF",
                    "NAO FOI POSSIVEL MONTAR A IMAGEM: no data lies from 0x09000000 to "
                    "0x0900FFFF: the crop leaves nothing"},
        // Known before reading: usage errors.
        RefusalCase{"checksum inside its range",
                    "boot.hex --crc32 0x08000000 0x08003FFF 0x08003FFE",
                    "--crc32: the CRC-32 at 0x08003FFE lies inside its own range 0x08000000 to "
                    "0x08003FFF",
                    "", 2},
        RefusalCase{"checksum just before its range",
                    "boot.hex app.s19 --crc16 0x08000002 0x08003FFF 0x08000001",
                    "--crc16: the CRC-16 at 0x08000001 runs into its own range 0x08000002 to "
                    "0x08003FFF",
                    "", 2},
        RefusalCase{"checksum on its range's last byte",
                    "boot.hex app.s19 --crc32 0x08000000 0x08003FFF 0x08003FFF",
                    "--crc32: the CRC-32 at 0x08003FFF lies inside its own range 0x08000000 to "
                    "0x08003FFF",
                    "", 2},
        RefusalCase{"checksum across its range's end",
                    "boot.hex app.s19 --crc32 0x08000000 0x08003FFD 0x08003FFC",
                    "--crc32: the CRC-32 at 0x08003FFC lies inside its own range 0x08000000 to "
                    "0x08003FFD",
                    "", 2},
        RefusalCase{"range past 4 GiB", "boot.hex --crc32 0x08000000 0x100000000 0",
                    "--crc32: the range 0x08000000 to 0x100000000 goes past 4 GiB", "", 2},
        RefusalCase{"checksum stored past 4 GiB", "boot.hex app.s19 --sum 0 0x10 0xFFFFFFFE",
                    "--sum: the sum at 0xFFFFFFFE goes past 4 GiB", "", 2},
        RefusalCase{"range that ends before it starts", "boot.hex --fill-range 0x200 0x100",
                    "--fill-range: the range 0x00000200 to 0x00000100 ends before it starts", "",
                    2},
        RefusalCase{"stm32 over a part of a word", "boot.hex app.s19 --crc32-stm32 0x08000000 +3 0",
                    "--crc32-stm32: the STM32 CRC takes whole 32-bit words, and the range "
                    "0x08000000 to 0x08000002 holds 3 bytes",
                    "", 2},
        // Without its FILE, --at would take -o for one and the output for an input.
        RefusalCase{"file forgotten after --at", "boot.hex --at 0x08004000",
                    "option '--at' needs ADDR FILE, and '-o' is an option (a file of that name "
                    "is './-o')",
                    "", 2},
        RefusalCase{"offset below 0", "boot.hex --offset -0x08000001",
                    "NAO FOI POSSIVEL MONTAR A IMAGEM: the offset moves the data at 0x08000000 "
                    "below 0",
                    "boot.hex"},
        RefusalCase{"offset past 4 GiB", "--at 0 boot.bin app.s19 --offset 0xF8000000",
                    "NAO FOI POSSIVEL MONTAR A IMAGEM: the offset moves the data at "
                    "0x08004000 to 0x100004000, past 4 GiB with its 32 bytes",
                    "app.s19"},
        RefusalCase{"lpc table with a gap",
                    "--at 0 boot.bin --at 0x4020 app.bin --crop 0x3FF0 "
                    "0x5000 --lpc-checksum cortex-m",
                    "NAO FOI POSSIVEL MONTAR A IMAGEM: the LPC vector table at 0x00003FF0 has no "
                    "data at 0x00004000: all eight words must be given"}),
    [](const auto& info) { return testing::case_name(info.param.name); });

}  // namespace
}  // namespace kovalde
