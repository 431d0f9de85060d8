// kovalde-cli with files that other tools write, made here at test time: Intel HEX from objcopy
// (the host's and the cross binutils for ARM, AVR and RISC-V), from srec_cat in its output forms
// and from Python's intelhex, read back as objcopy reads them; firmware linked here for ARM in
// both byte orders, RV32 and AVR, converted as objcopy converts it; and round trips through the
// peers in both directions at bases that are not aligned to 64 KiB.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/shell.h"
#include "tests/support/shell_folder_test.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::CliRun;
using testing::quoted;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Debian's Python, where python3-intelhex is installed, whatever else comes first on the PATH.
const std::string kPython = "/usr/bin/python3";

// Runs commands in a folder of their own, with a folder of their own for temporary files.
class CliPeers : public testing::ShellFolderTest {
  protected:
    // The first of the space-separated `tools` that cannot be found, or "" when all can.
    std::string missing(const std::string& tools) {
        std::istringstream words(tools);
        for (std::string tool; words >> tool;) {
            const std::string check = tool == "intelhex" ? kPython + " -c 'import intelhex'"
                                                         : "command -v " + testing::quoted(tool);
            if (shell(check).status != 0)
                return tool;
        }
        return "";
    }

    // The file's bytes, as objcopy puts them into a binary image with gaps of `fill`.
    std::string objcopy_image(const std::string& hex, const char* fill) {
        const std::string image = "objcopy-" + std::string(fill) + ".bin";
        EXPECT_TRUE(run("objcopy -I ihex -O binary --gap-fill " + std::string(fill) + " " + hex +
                        " " + image));
        return read_file(folder / image);
    }
};

// Writes a.bin (70000 bytes) and b.bin (3000) into the folder.
void write_inputs(const TempFolder& folder) {
    write_file(folder / "a.bin", testing::random_bytes(70000, 21));
    write_file(folder / "b.bin", testing::random_bytes(3000, 22));
}

// A HEX file that a peer writes as in.hex from a.bin and b.bin.
struct PeerHexCase {
    const char* name;
    const char* tools;    // what the command needs
    std::string command;  // writes in.hex
    bool whole_a = true;  // in.hex holds a.bin alone, in one piece
};

void PrintTo(const PeerHexCase& c, std::ostream* os) {
    *os << c.name << ": " << c.command;
}

class PeerWrittenHex : public CliPeers, public ::testing::WithParamInterface<PeerHexCase> {};

// Read back address by address: the same binary image as objcopy's with two different fills,
// so that a gap on one side and data on the other cannot pass for equal.
TEST_P(PeerWrittenHex, ReadsBackAsObjcopyReadsIt) {
    const PeerHexCase& c = GetParam();
    if (const std::string tool = missing(c.tools); !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    write_inputs(folder);
    ASSERT_TRUE(run(c.command));
    for (const char* fill : {"0x00", "0xFF"}) {
        ASSERT_TRUE(run(cli() + " -I ihex -O binary --fill " + fill + " -o ours.bin in.hex"));
        const std::string ours = read_file(folder / "ours.bin");
        EXPECT_EQ(ours.size(), objcopy_image("in.hex", fill).size()) << "fill " << fill;
        EXPECT_TRUE(ours == objcopy_image("in.hex", fill)) << "fill " << fill;
        if (c.whole_a) {
            EXPECT_TRUE(ours == read_file(folder / "a.bin")) << "fill " << fill;
        }
    }
}

std::string intelhex(const std::string& program) {
    return kPython + " -c " + quoted("from intelhex import IntelHex\n" + program);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeerWrittenHex,
    ::testing::Values(
        PeerHexCase{"objcopy_host", "objcopy",
                    "objcopy -I binary -O ihex --change-addresses 0x0800FFF0 a.bin in.hex"},
        PeerHexCase{"objcopy_arm", "arm-none-eabi-objcopy",
                    "arm-none-eabi-objcopy -I binary -O ihex --change-addresses 0x0800FFF0 a.bin "
                    "in.hex"},
        PeerHexCase{"objcopy_avr", "avr-objcopy",
                    "avr-objcopy -I binary -O ihex --change-addresses 0xFFF7 a.bin in.hex"},
        PeerHexCase{"objcopy_riscv", "riscv64-unknown-elf-objcopy",
                    "riscv64-unknown-elf-objcopy -I binary -O ihex --change-addresses 0x2040FFF1 "
                    "a.bin in.hex"},
        // srec_cat's records run on past offset FFFF after an extended linear address record.
        PeerHexCase{"srec_cat_default", "srec_cat",
                    "srec_cat a.bin -binary -offset 0x0800FFF0 -o in.hex -intel"},
        PeerHexCase{"srec_cat_records_of_255_crlf", "srec_cat",
                    "srec_cat a.bin -binary -offset 0x0800FFF7 -o in.hex -intel "
                    "-Output_Block_Size 255 -CRLF"},
        PeerHexCase{"srec_cat_records_of_16_lf", "srec_cat",
                    "srec_cat a.bin -binary -offset 0x0001FFF9 -o in.hex -intel "
                    "-Output_Block_Size 16"},
        PeerHexCase{"srec_cat_records_of_1", "srec_cat",
                    "srec_cat a.bin -binary -offset 0x0800FFF0 -o in.hex -intel "
                    "-Output_Block_Size 1"},
        PeerHexCase{"srec_cat_address_length_2", "srec_cat",
                    "srec_cat b.bin -binary -offset 0xF123 -o in.hex -intel -address-length=2",
                    false},
        PeerHexCase{"srec_cat_address_length_3_crlf", "srec_cat",
                    "srec_cat a.bin -binary -offset 0x12345 -o in.hex -intel -address-length=3 "
                    "-CRLF"},
        PeerHexCase{"srec_cat_two_pieces_and_a_start_address", "srec_cat",
                    "srec_cat b.bin -binary -offset 0x08040003 a.bin -binary -offset 0x0800FFF0 "
                    "-execution-start-address=0x08000101 -o in.hex -intel",
                    false},
        PeerHexCase{"intelhex_default", "intelhex",
                    intelhex("h = IntelHex()\nh.loadbin('a.bin', offset=0x0800FFF0)\n"
                             "h.write_hex_file('in.hex')")},
        PeerHexCase{"intelhex_records_of_255_with_a_start_address", "intelhex",
                    intelhex("h = IntelHex()\nh.loadbin('a.bin', offset=0x0001FFF3)\n"
                             "h.start_addr = {'EIP': 0x0001FFF3}\n"
                             "h.write_hex_file('in.hex', byte_count=255)")},
        PeerHexCase{"intelhex_two_pieces", "intelhex",
                    intelhex("h = IntelHex()\nh.puts(0x0800FFF0, open('a.bin', 'rb').read())\n"
                             "h.puts(0x08030007, open('b.bin', 'rb').read())\n"
                             "h.write_hex_file('in.hex', byte_count=32)"),
                    false}),
    [](const auto& info) { return testing::case_name(info.param.name); });

// A small text in a form that every peer reads, read by kovalde-cli with `ours` and by srec_cat and
// objcopy with what does the same: the data and the start address of all three agree, as --info
// shows them, and the start address is the one that the case expects.
struct PeerReadingCase {
    const char* name;
    const char* file;  // in.hex or in.srec
    const char* text;
    const char* ours;      // kovalde-cli's options
    const char* srec_cat;  // srec_cat's filters
    const char* objcopy;   // objcopy's options
    const char* start;     // as --info shows it
};

void PrintTo(const PeerReadingCase& c, std::ostream* os) {
    *os << c.name << ": " << c.text << " (" << c.ours << ")";
}

class PeerReading : public CliPeers, public ::testing::WithParamInterface<PeerReadingCase> {
  protected:
    // What --info shows of `file` after its first line, which names the file and its format.
    std::string info(const std::string& file) {
        const CliRun shown = shell(cli() + " --info " + file + " | tail -n +2");
        EXPECT_EQ(shown.status, 0) << file << "\n" << shown.err;
        return shown.out;
    }
};

TEST_P(PeerReading, GivesTheDataAndStartAddressOfSrecCatAndObjcopy) {
    const PeerReadingCase& c = GetParam();
    if (const std::string tool = missing("objcopy srec_cat"); !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    const std::string file = c.file;
    const bool hex = file.find(".hex") != std::string::npos;
    write_file(folder / file, c.text);
    ASSERT_TRUE(run(cli() + " " + c.ours + " -o ours.srec " + file));
    ASSERT_TRUE(run("srec_cat " + file + (hex ? " -intel " : " -motorola ") + c.srec_cat +
                    " -o srec_cat.hex -intel"));
    ASSERT_TRUE(run(std::string("objcopy -I ") + (hex ? "ihex" : "srec") +
                    " -O srec --srec-forceS3 " + c.objcopy + " " + file + " objcopy.srec"));
    const std::string ours = info("ours.srec");
    EXPECT_NE(ours.find(std::string("start address  ") + c.start + "\n"), std::string::npos)
        << ours;
    EXPECT_EQ(ours, info("srec_cat.hex")) << "srec_cat";
    EXPECT_EQ(ours, info("objcopy.srec")) << "objcopy";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeerReading,
    ::testing::Values(
        PeerReadingCase{"s5_count_in_4_bytes", "in.srec",
                        "S10500100102E7\nS104002003D8\nS1060030040506BA\nS50500000003F7\n"
                        "S9030000FC\n",
                        "", "", "", "0x00000000"},
        PeerReadingCase{"s5_count_in_3_bytes", "in.srec",
                        "S10500100102E7\nS104002003D8\nS1060030040506BA\nS504000003F8\n"
                        "S9030000FC\n",
                        "", "", "", "0x00000000"},
        PeerReadingCase{"s6_count_in_4_bytes", "in.srec",
                        "S307080000100102DD\nS3060800002003CE\nS60500000002F8\nS70508000011E1\n",
                        "", "", "", "0x08000011"},
        PeerReadingCase{"s9_of_0", "in.srec", "S10500100102E7\nS9030000FC\n", "", "", "",
                        "0x00000000"},
        PeerReadingCase{"s9_of_0_moved", "in.srec", "S10500100102E7\nS9030000FC\n",
                        "--offset 0x100", "-offset 0x100", "--change-addresses 0x100",
                        "0x00000100"},
        PeerReadingCase{"end_record_address", "in.hex", ":0100100041AE\n:00FF0F01F1\n", "", "", "",
                        "0x0000FF0F"},
        PeerReadingCase{"end_record_address_moved", "in.hex", ":0100100041AE\n:00FF0F01F1\n",
                        "--offset 0x100", "-offset 0x100", "--change-addresses 0x100",
                        "0x0001000F"},
        PeerReadingCase{"end_record_address_beside_a_start_record", "in.hex",
                        ":0100100041AE\n:0400000500001234B1\n:00FF0F01F1\n", "", "", "",
                        "0x00001234"}),
    [](const auto& info) { return testing::case_name(info.param.name); });

// Records that go back and repeat, in each text output: a record at 0x100, one at 0x000, the one
// at 0x100 again and one inside it, all with the same bytes (a TI-TXT gives the block @0010 twice).
// srec_cat writes every output in address order, each byte once; so must kovalde-cli. srec_cat
// reads our text back without a warning (it warns of data that goes back or comes again) and
// finds the input's data; where srec_cat writes the same text, it is the same text.
const char kHexThatGoesBack[] =
    ":14010000101112131415161718191A1B1C1D1E1F20212223ED\n"
    ":08000000A0A1A2A3A4A5A6A7DC\n"
    ":14010000101112131415161718191A1B1C1D1E1F20212223ED\n"
    ":080104001415161718191A1B37\n"
    ":00000001FF\n";
const char kTiTxtThatGoesBack[] = "@0010\n01 02 03\n@0000\nAA BB\n@0010\n01 02 03\nq\n";

struct OrderCase {
    const char* name;
    const char* input;  // in.hex or in.txt
    const char* ours;   // kovalde-cli's options, writing ours.*
    // Makes what srec_cat reads of ours (a C array, which it cannot read, becomes TI-TXT).
    const char* back_made;
    const char* back;  // srec_cat's input of ours
    // srec_cat's command that writes the same text as ours into peer.out; none where its text
    // differs (its Verilog holds a comment and one line per run).
    const char* peer;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name << ": kovalde-cli " << c.ours << " " << c.input;
}

class PeerOrder : public CliPeers, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(PeerOrder, WritesAddressOrderEachByteOnceAsSrecCat) {
    const OrderCase& c = GetParam();
    if (const std::string tool = missing("srec_cat"); !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    const std::string input = c.input;
    const bool hex = input == "in.hex";
    write_file(folder / input, hex ? kHexThatGoesBack : kTiTxtThatGoesBack);
    const std::string form = hex ? " -intel" : " -ti-txt";
    ASSERT_TRUE(run(cli() + " " + c.ours + " " + input));
    ASSERT_TRUE(run("srec_cat " + input + form + " -o expected.hex -intel -address-length=2"));
    if (*c.back_made) {
        ASSERT_TRUE(run(c.back_made));
    }
    const CliRun back =
        shell("srec_cat " + std::string(c.back) + " -o back.hex -intel -address-length=2");
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.err, "") << "srec_cat finds data out of order or given twice";
    EXPECT_EQ(read_file(folder / "back.hex"), read_file(folder / "expected.hex"));
    if (*c.peer) {
        ASSERT_TRUE(run("srec_cat " + input + form + " " + c.peer));
        const std::string ours = c.ours;
        const std::string name = ours.substr(ours.find("-o ") + 3);
        EXPECT_EQ(read_file(folder / name.substr(0, name.find(' '))),
                  read_file(folder / "peer.out"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeerOrder,
    ::testing::Values(
        OrderCase{"ihex", "in.hex", "--record-size 16 -o ours.hex", "", "ours.hex -intel",
                  "-o peer.out -intel -address-length=2 -Output_Block_Size 16 -crlf"},
        // srec_cat is given the empty header and the start address 0 that kovalde-cli writes
        // where the input gives none.
        OrderCase{"srec", "in.hex", "-O srec --record-size 16 -o ours.srec", "",
                  "ours.srec -motorola",
                  "-execution-start-address 0 -o peer.out -motorola -header '' "
                  "-Output_Block_Size 16 -crlf"},
        OrderCase{"ti_txt", "in.txt", "-O ti-txt -o ours.ti", "", "ours.ti -ti-txt",
                  "-o peer.out -ti-txt"},
        OrderCase{"verilog", "in.hex", "-O verilog -o ours.vmem", "", "ours.vmem -vmem", ""},
        OrderCase{"c_array", "in.hex", "-O c-array -o ours.c",
                  "{ sed -n -e 's/.*_address = 0x\\(.*\\)UL;/@\\1/p' -e '/^ *0x/s/0x\\|,//gp' "
                  "ours.c; echo q; } > ours.txt",
                  "ours.txt -ti-txt", ""}),
    [](const auto& info) { return testing::case_name(info.param.name); });

// kovalde-cli's HEX, at a base that is not aligned to 64 KiB, read by each peer back to the bytes
// it was made from; and the peer's HEX of the same bytes read back by kovalde-cli.
struct RoundTripCase {
    const char* name;
    const char* base;
    const char* record_size;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name << " (base " << c.base << ", records of " << c.record_size << ")";
}

class PeerRoundTrip : public CliPeers, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(PeerRoundTrip, GivesBackTheBytesBothWays) {
    const RoundTripCase& c = GetParam();
    if (const std::string tool = missing("objcopy srec_cat intelhex"); !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    write_inputs(folder);
    const std::string base = c.base;
    const std::string a = read_file(folder / "a.bin");

    ASSERT_TRUE(
        run(cli() + " --base " + base + " --record-size " + c.record_size + " -o ours.hex a.bin"));
    ASSERT_TRUE(run("objcopy -I ihex -O binary ours.hex objcopy.bin"));
    EXPECT_TRUE(read_file(folder / "objcopy.bin") == a) << "objcopy";
    ASSERT_TRUE(run("srec_cat ours.hex -intel -offset -" + base + " -o srec.bin -binary"));
    EXPECT_TRUE(read_file(folder / "srec.bin") == a) << "srec_cat";
    ASSERT_TRUE(run(intelhex("IntelHex('ours.hex').tobinfile('intelhex.bin')")));
    EXPECT_TRUE(read_file(folder / "intelhex.bin") == a) << "intelhex";

    const std::vector<std::string> peers = {
        "objcopy -I binary -O ihex --change-addresses " + base + " a.bin objcopy.hex",
        "srec_cat a.bin -binary -offset " + base + " -o srec.hex -intel -Output_Block_Size " +
            c.record_size,
        intelhex("h = IntelHex()\nh.loadbin('a.bin', offset=" + base +
                 ")\nh.write_hex_file('intelhex.hex', byte_count=" + c.record_size + ")")};
    for (const auto& command : peers) {
        ASSERT_TRUE(run(command));
        const std::string name = command.find("srec_cat") == 0  ? "srec.hex"
                                 : command.find("objcopy") == 0 ? "objcopy.hex"
                                                                : "intelhex.hex";
        ASSERT_TRUE(run(cli() + " -I ihex -O binary -o back.bin " + name));
        EXPECT_TRUE(read_file(folder / "back.bin") == a) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeerRoundTrip,
    ::testing::Values(RoundTripCase{"flash_just_below_a_boundary", "0x0800FFF0", "32"},
                      RoundTripCase{"odd_base_and_records_of_255", "0x0001FFFF", "255"},
                      RoundTripCase{"records_of_7", "0x2000FFF9", "7"},
                      RoundTripCase{"near_the_top", "0xFFFE0003", "16"}),
    [](const auto& info) { return testing::case_name(info.param.name); });

// Firmware as a build links it, for a microcontroller's flash: a vector table at the start,
// constants, initialised data stored in flash and run from RAM (its load and run addresses
// differ), zeroed data, a section across a 64 KiB boundary, and a block of settings after a gap.
const char kFirmwareC[] = R"(
void reset(void);
__attribute__((section(".vectors"), used)) void (*const vectors[4])(void) = {
    (void (*)(void))0x20010000, reset, reset, reset};
const unsigned char table[300] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, [299] = 0x55};
int counter = 0x12345678;
int zeroes[64];
__attribute__((section(".cross"), used)) const unsigned char cross[512] = {
    0xC1, 0xC2, [255] = 0xC3, [256] = 0xC4, [511] = 0xC5};
__attribute__((section(".config"), used)) const unsigned config[4] = {0xC0FFEE, 1, 2, 3};
void reset(void) {
    for (int i = 0; i < 64; ++i)
        zeroes[i] = counter + table[i];
    for (;;) {
    }
}
)";

// The same layout in plain assembler directives, which every target's assembler takes.
const char kFirmwareAsm[] = R"(
    .section .vectors, "a"
    .global _start
_start:
    .byte 0x00, 0x10, 0x01, 0x20, 0x09, 0x00, 0x00, 0x08
    .text
    .byte 0x13, 0x00, 0x00, 0x00, 0x6F, 0x00, 0x00, 0x00
    .section .rodata, "a"
    .fill 300, 1, 0x37
    .data
    .byte 0x78, 0x56, 0x34, 0x12, 0xAA
    .section .bss, "aw", %nobits
    .skip 256
    .section .cross, "a"
    .fill 256, 1, 0xC3
    .fill 256, 1, 0xC4
    .section .config, "a"
    .byte 0xEE, 0xFF, 0xC0, 0x00
)";

// A linker script for flash at `flash` and RAM at `ram`, with the section across 64 KiB at
// flash + 0xFF80 and the settings at flash + 0x20000.
std::string linker_script(const std::string& flash, const std::string& ram,
                          const std::string& entry) {
    return "MEMORY {\n  FLASH (rx) : ORIGIN = " + flash +
           ", LENGTH = 256K\n  RAM (rwx) : ORIGIN = " + ram + ", LENGTH = 64K\n}\nENTRY(" + entry +
           ")\nSECTIONS {\n"
           "  .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) } > FLASH\n"
           "  .data : { *(.data*) } > RAM AT > FLASH\n"
           "  .bss : { *(.bss*) *(COMMON) } > RAM\n"
           "  .cross " +
           flash +
           " + 0xFF80 : { KEEP(*(.cross)) } > FLASH\n"
           "  .config " +
           flash +
           " + 0x20000 : { KEEP(*(.config)) } > FLASH\n"
           "  /DISCARD/ : { *(.note*) *(.comment) *(.ARM.attributes) *(.riscv.attributes) }\n}\n";
}

struct FirmwareCase {
    const char* name;
    const char* tools;
    std::string build;  // makes fw.elf from fw.c, fw.s and fw.ld
    std::string flash;  // the linker script's addresses
    std::string ram;
    std::string entry;
    const char* objcopy;  // the target's own objcopy
};

void PrintTo(const FirmwareCase& c, std::ostream* os) {
    *os << c.name << ": " << c.build;
}

class FirmwareElf : public CliPeers, public ::testing::WithParamInterface<FirmwareCase> {};

TEST_P(FirmwareElf, GivesTheDataAndStartAddressThatObjcopyGives) {
    const FirmwareCase& c = GetParam();
    if (const std::string tool = missing(std::string(c.tools) + " objcopy srec_cmp"); !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    write_file(folder / "fw.c", std::string(kFirmwareC));
    write_file(folder / "fw.s", std::string(kFirmwareAsm));
    write_file(folder / "fw.ld", linker_script(c.flash, c.ram, c.entry));
    ASSERT_TRUE(run(c.build));
    const std::string objcopy = c.objcopy;
    ASSERT_TRUE(run(objcopy + " -O ihex fw.elf objcopy.hex"));
    ASSERT_TRUE(run(objcopy + " -O binary --gap-fill 0xFF fw.elf objcopy.bin"));

    // The same data at every address, and the same start address.
    ASSERT_TRUE(run(cli() + " -I elf fw.elf"));
    for (const char* fill : {"0x00", "0xFF"})
        EXPECT_TRUE(objcopy_image("fw.hex", fill) == objcopy_image("objcopy.hex", fill))
            << "fill " << fill;
    EXPECT_TRUE(run("srec_cmp fw.hex -intel objcopy.hex -intel"));
    const std::string hex = read_file(folder / "fw.hex");
    EXPECT_NE(hex.find(":02000004"), std::string::npos) << "the data lies above 64 KiB";

    // The binary image, from the lowest address.
    ASSERT_TRUE(run(cli() + " -I elf -O binary fw.elf"));
    EXPECT_TRUE(read_file(folder / "fw.bin") == read_file(folder / "objcopy.bin"));

    // --start replaces the entry point.
    ASSERT_TRUE(run(cli() + " -I elf --start 0x00ABCDEF -o started.hex fw.elf"));
    ASSERT_TRUE(run(objcopy + " -O ihex --set-start 0x00ABCDEF fw.elf objcopy-started.hex"));
    EXPECT_TRUE(run("srec_cmp started.hex -intel objcopy-started.hex -intel"));
    const std::string started = read_file(folder / "started.hex");
    EXPECT_NE(started.find(":0400000500ABCDEF90\r\n:00000001FF\r\n"), std::string::npos)
        << started.substr(started.size() > 60 ? started.size() - 60 : 0);
}

const char kCortexM3[] =
    "arm-none-eabi-gcc -mcpu=cortex-m3 -mthumb -O1 -ffreestanding -nostdlib -T fw.ld fw.c -o "
    "fw.elf";

INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareElf,
    ::testing::Values(
        FirmwareCase{"arm_cortex_m", "arm-none-eabi-gcc",
                     "arm-none-eabi-gcc -mcpu=cortex-m3 -mthumb -O1 -ffreestanding -nostdlib "
                     "-T fw.ld fw.c -o fw.elf",
                     "0x08000000", "0x20000000", "reset", "arm-none-eabi-objcopy"},
        // Flash that does not start on a page: ld loads the ELF header and the program headers
        // in the first segment, below the firmware, and they must not be written.
        FirmwareCase{"arm_flash_at_0x08000200", "arm-none-eabi-gcc", kCortexM3, "0x08000200",
                     "0x20000000", "reset", "arm-none-eabi-objcopy"},
        FirmwareCase{"arm_flash_at_0x0800FFF0", "arm-none-eabi-gcc", kCortexM3, "0x0800FFF0",
                     "0x20000000", "reset", "arm-none-eabi-objcopy"},
        FirmwareCase{"arm_flash_at_0x08004100", "arm-none-eabi-gcc", kCortexM3, "0x08004100",
                     "0x20000000", "reset", "arm-none-eabi-objcopy"},
        FirmwareCase{"arm_flash_at_0x100", "arm-none-eabi-gcc", kCortexM3, "0x100", "0x20000000",
                     "reset", "arm-none-eabi-objcopy"},
        FirmwareCase{"arm_big_endian", "arm-none-eabi-gcc",
                     "arm-none-eabi-gcc -mcpu=cortex-r4 -mbig-endian -marm -O1 -ffreestanding "
                     "-nostdlib -T fw.ld fw.c -o fw.elf",
                     "0x00200000", "0x08000000", "reset", "arm-none-eabi-objcopy"},
        // Two sections in one segment with padding between them, which is not data (linked from
        // the command line, without fw.ld).
        FirmwareCase{"arm_sections_with_a_gap", "arm-none-eabi-as arm-none-eabi-ld",
                     "printf '.text\\n.byte 1,2,3\\n.section .rodata\\n.byte 4,5\\n' > gap.s && "
                     "arm-none-eabi-as gap.s -o gap.o && arm-none-eabi-ld -Ttext=0x08000000 "
                     "--section-start=.rodata=0x08000100 -e 0x08000000 gap.o -o fw.elf",
                     "", "", "", "arm-none-eabi-objcopy"},
        FirmwareCase{"rv32", "riscv64-unknown-elf-as riscv64-unknown-elf-ld",
                     "riscv64-unknown-elf-as -march=rv32i -mabi=ilp32 fw.s -o fw.o && "
                     "riscv64-unknown-elf-ld -m elf32lriscv -T fw.ld fw.o -o fw.elf",
                     "0x20400000", "0x80000000", "_start", "riscv64-unknown-elf-objcopy"},
        FirmwareCase{"avr", "avr-as avr-ld",
                     "avr-as -mmcu=atmega2560 fw.s -o fw.o && "
                     "avr-ld -m avr6 -T fw.ld fw.o -o fw.elf",
                     "0", "0x800200", "_start", "avr-objcopy"}),
    [](const auto& info) { return testing::case_name(info.param.name); });

}  // namespace
}  // namespace kovalde
