// kovalde-cli with ELF and Intel HEX inputs and binary output, run as a user runs it, and held to
// what objcopy makes of the same files.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "core/formats/hex_encoder.h"
#include "tests/support/case_name.h"
#include "tests/support/elf_builder.h"
#include "tests/support/hex_lines.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::Bytes;
using testing::CliRun;
using testing::ElfSpec;
using testing::hex_line;
using testing::kHexEnd;
using testing::quoted;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Each run works in `folder`, with its own folder for temporary files, where nothing may stay.
class CliFormats : public ::testing::Test {
  protected:
    // `arguments` go through the shell as they are, so that they can hold pipes and redirections.
    CliRun shell(const std::string& arguments) {
        // The parentheses make one subshell of `arguments`, so the redirections take the output of
        // a whole pipe or `&&` list, while a `>` inside `arguments` still wins for its own
        // command. Since the text is not escaped, a caller must pass each odd path through
        // quoted().
        const std::string command =
            "cd " + quoted(folder.path().string()) +
            " && export TMPDIR=" + quoted(scratch.path().string()) + " && (" + arguments + ") >" +
            quoted((streams / "out").string()) + " 2>" + quoted((streams / "err").string());
        // std::system gives a wait status, not an exit code, so it has to be taken apart with the
        // WIFEXITED macros before a test can compare it.
        const int status = std::system(command.c_str());
        // A shell that did not exit normally gives -1, which no exit code from 0 to 255 can equal,
        // so an expected status never matches it by chance.
        return CliRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(streams / "out"),
                      read_file(streams / "err")};
    }
    // The arguments follow the program's path unquoted, so one string can hold several options and
    // file names. A program placed later in a pipe needs shell() and cli() instead.
    CliRun run(const std::string& arguments) {
        return shell(quoted(KOVALDE_CLI_PATH) + " " + arguments);
    }
    // A peer tool, which must succeed.
    void peer(const std::string& command) {
        const CliRun result = shell(command);
        // ASSERT_EQ leaves only this helper, not the test that called it. The test goes on after a
        // peer has failed and may then report a missing or stale reference file as well.
        ASSERT_EQ(result.status, 0) << command << "\n" << result.err;
    }
    std::string cli() const { return quoted(KOVALDE_CLI_PATH); }

    void TearDown() override {
        // This runs once, after the test body, so a file left behind by one of several runs is
        // reported without saying which run left it.
        EXPECT_EQ(scratch.names(), std::vector<std::string>{}) << "temporary files were left";
    }

    // Inputs and outputs live here. Tests compare the whole list of names in it to prove that a
    // refused run wrote nothing, so helpers must not put files of their own here.
    TempFolder folder;
    // Passed to the programs as TMPDIR and expected to be empty again in TearDown.
    TempFolder scratch;
    // Holds the captured `out` and `err` outside `folder`, where they would show up in the lists
    // of names that tests compare. Each call of shell() overwrites both.
    TempFolder streams;
};

// ELF files written byte by byte, each converted by kovalde-cli and by objcopy.
struct ElfCase {
    const char* name;
    ElfSpec spec;
    // The length given to build_elf. It must reach the end of the last segment's bytes, because
    // expected_image reads them there without a bounds check: a segment at offset 0x100 with
    // 0x1000 bytes needs 0x1100.
    std::size_t file_size;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as ElfCase.
// Failure messages then show the case's name instead of a dump of the object's bytes.
void PrintTo(const ElfCase& c, std::ostream* os) {
    *os << c.name;
}

class ElfToHex : public CliFormats, public ::testing::WithParamInterface<ElfCase> {};

// The image that the segments of `spec` make in `elf`, from the lowest address, gaps filled.
std::string expected_image(const ElfSpec& spec, const Bytes& elf, char fill) {
    // Starting at the largest value lets the first segment set `low`. The spec must therefore hold
    // at least one segment, or `high - low` means nothing.
    std::uint64_t low = ~std::uint64_t{0};
    std::uint64_t high = 0;
    for (const auto& segment : spec.segments) {
        low = std::min(low, segment.address);
        // `high` is one past the last byte. Only bytes held in the file count, so a segment's
        // larger memory size does not lengthen the image. In 64 bits, a segment that ends at 4 GiB
        // gives 0x100000000 and does not wrap to 0.
        high = std::max(high, segment.address + segment.file_size);
    }
    // Filling first leaves only the segments' bytes to copy. For segments at 0x0800FFF0 (0x40
    // bytes) and 0x08020000 (0x100 bytes) the image is 0x08020100 - 0x0800FFF0 = 0x10110 bytes,
    // mostly fill.
    std::string image(static_cast<std::size_t>(high - low), fill);
    for (const auto& segment : spec.segments) {
        // The place in the image comes from the address and the place in the file from the offset,
        // two independent numbers: with `low` 0x10000, the segment at 0x2FFF0 goes to index
        // 0x1FFF0 but is read from file offset 0x800.
        for (std::uint64_t i = 0; i < segment.file_size; ++i)
            image[static_cast<std::size_t>(segment.address - low + i)] =
                static_cast<char>(elf[static_cast<std::size_t>(segment.offset + i)]);
    }
    return image;
}

TEST_P(ElfToHex, GivesEverySegmentsBytesAtItsAddress) {
    const Bytes elf = testing::build_elf(GetParam().spec, GetParam().file_size);
    write_file(folder / "fw.elf", elf);
    // The fill must be the same 0xA5 that the commands below pass as --gap-fill and --fill, since
    // this one image is the reference for all the conversions.
    const std::string expected = expected_image(GetParam().spec, elf, '\xA5');

    // With neither -O nor -o the output is HEX, named after the input: fw.hex, which the peers
    // read next.
    const CliRun result = run("-I elf fw.elf");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // objcopy reads the HEX back to the segments' bytes, gaps filled; srec_cat reads it too.
    peer("objcopy -I ihex -O binary --gap-fill 0xA5 fw.hex objcopy.bin");
    // Comparing inside EXPECT_TRUE keeps a failure from printing two images of many thousands of
    // raw bytes.
    EXPECT_TRUE(read_file(folder / "objcopy.bin") == expected);
    // Here srec_cat only has to accept the HEX and write something; its bytes are not compared.
    peer("srec_cat fw.hex -intel -o srec.bin -binary && test -s srec.bin");
    const std::string hex = read_file(folder / "fw.hex");
    // An entry point of 0 leaves the start record unchecked here; the case near 4 GiB takes this
    // way.
    if (GetParam().spec.entry != 0) {
        const std::uint32_t entry = static_cast<std::uint32_t>(GetParam().spec.entry);
        // A type 05 record holds the address as four bytes, highest first: entry 0x08000101
        // becomes 08 00 01 01.
        const std::string start = hex_line(
            5, 0,
            {static_cast<std::uint8_t>(entry >> 24), static_cast<std::uint8_t>(entry >> 16),
             static_cast<std::uint8_t>(entry >> 8), static_cast<std::uint8_t>(entry)});
        // Searching for both records joined also proves their order: the start record stands
        // directly before the end record.
        EXPECT_NE(hex.find(start + kHexEnd), std::string::npos);
    }

    // --start takes the place of the entry point.
    const CliRun started = run("-I elf --start 0x00ABCDEF -o started.hex fw.elf");
    ASSERT_EQ(started.status, 0) << started.err;
    const std::string started_hex = read_file(folder / "started.hex");
    // ":04000005" is the head of a start record: length 04, address 0000, type 05. Each such line
    // is cut from its colon through its line feed, and the search starts again until none is left.
    const auto without_start = [](std::string text) {
        for (auto at = text.find(":04000005"); at != std::string::npos; at = text.find(":04000005"))
            text.erase(at, text.find('\n', at) + 1 - at);
        return text;
    };
    // With start records taken out of both texts, the rest must be equal, so --start may not
    // disturb the data records. This also holds where the first HEX had no start record.
    EXPECT_EQ(without_start(started_hex), without_start(hex));
    const std::string start_record = hex_line(5, 0, {0x00, 0xAB, 0xCD, 0xEF});
    EXPECT_EQ(started_hex.substr(started_hex.size() - start_record.size() - kHexEnd.size()),
              start_record + kHexEnd);
    // The first and last match being the same place means there is one record at most, and the
    // check of the tail has shown there is one. An entry point kept beside the --start address
    // would fail here.
    EXPECT_EQ(started_hex.find(":04000005"), started_hex.rfind(":04000005")) << "one start record";

    // The binary image is the same bytes, from the lowest address.
    const CliRun binary = run("-I elf -O binary --fill 0xA5 fw.elf");
    ASSERT_EQ(binary.status, 0) << binary.err;
    EXPECT_TRUE(read_file(folder / "fw.bin") == expected);

    // And the same from standard input, both ways.
    const CliRun piped = shell("cat fw.elf | " + cli() + " -I elf - -o piped.hex");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(read_file(folder / "piped.hex"), hex);
    // `-o -` sends the image to standard output, so it comes back in `out` and no file is read.
    // The -I elf matters here: a piped ELF without it is converted as raw bytes.
    const CliRun piped_binary =
        shell("cat fw.elf | " + cli() + " -I elf -O binary --fill 0xA5 - -o -");
    ASSERT_EQ(piped_binary.status, 0) << piped_binary.err;
    EXPECT_TRUE(piped_binary.out == expected);
}

// Firmware linked here with a linker script: its segments hold only sections, so the data is
// what objcopy writes from the sections, at every address.
TEST_F(CliFormats, FirmwareGivesObjcopysHexAndBinary) {
    // The source gives each kind of content that the linker script places: code, read-only data
    // and an initialised variable.
    write_file(folder / "fw.c", std::string("const char table[300] = {1, 2, 3};\n"
                                            "int counter = 5;\n"
                                            "void _start(void) { for (;;) ++counter; }\n"));
    // `AT > FLASH` gives .data an address in RAM to run at and another in FLASH to load from. The
    // image must use the load address; with the RAM one it would stretch from 0x08000000 to
    // 0x20000000, 384 MiB.
    write_file(folder / "fw.ld",
               std::string("MEMORY { FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 256K\n"
                           "         RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 64K }\n"
                           "ENTRY(_start)\n"
                           "SECTIONS { .text : { *(.text*) *(.rodata*) } > FLASH\n"
                           "  .data : { *(.data*) } > RAM AT > FLASH\n"
                           "  /DISCARD/ : { *(.note*) *(.comment) *(.eh_frame*) } }\n"));
    // Both references come from the same fw.elf that kovalde-cli then reads, so differences
    // between compilers or linkers cannot fail the test.
    peer(
        "gcc -O1 -ffreestanding -fno-pic -fno-asynchronous-unwind-tables -nostdlib -c fw.c && "
        "ld -T fw.ld -o fw.elf fw.o && objcopy -O ihex fw.elf objcopy.hex && "
        "objcopy -O binary --gap-fill 0xFF fw.elf objcopy.bin");

    ASSERT_EQ(run("-I elf fw.elf").status, 0);
    peer("objcopy -I ihex -O binary --gap-fill 0xFF fw.hex ours.bin");
    EXPECT_TRUE(read_file(folder / "ours.bin") == read_file(folder / "objcopy.bin"));
    // The same records' data at every address, and the same start address.
    peer("srec_cmp fw.hex -intel objcopy.hex -intel");
    // No --fill is given, so this also holds the default fill to the 0xFF that objcopy was told to
    // use.
    ASSERT_EQ(run("-I elf -O binary fw.elf").status, 0);
    EXPECT_TRUE(read_file(folder / "fw.bin") == read_file(folder / "objcopy.bin"));
}

// Each segment is written as file offset, address, bytes in the file and, where given, a further
// size that expected_image does not use. Some functions here have a parameter also called `spec`,
// which hides this one inside them.
ElfSpec spec(bool wide, bool big_endian, std::uint64_t entry,
             std::vector<testing::ElfSegmentSpec> segments) {
    ElfSpec result;
    result.wide = wide;
    result.big_endian = big_endian;
    result.entry = entry;
    result.segments = std::move(segments);
    return result;
}

// The addresses are chosen for their edges. 0x2FFF0 plus 0x300 bytes crosses 0x30000, and
// 0x0800FFF0 plus 0x40 crosses 0x08010000, so the upper half of the address changes within a
// segment. 0xFFFFF000 plus 0x1000 ends exactly at 4 GiB, the last place a 32-bit address can
// reach.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElfToHex,
    ::testing::Values(
        ElfCase{"elf32_little_one_segment",
                spec(false, false, 0x08000101, {{0x100, 0x08000000, 3000}}), 0x1000},
        ElfCase{"elf32_big_two_segments_with_a_gap",
                spec(false, true, 0x20000, {{0x100, 0x10000, 0x500}, {0x800, 0x2FFF0, 0x300}}),
                0x1000},
        ElfCase{"elf64_little_above_64k_with_bss",
                spec(true, false, 0x08000000,
                     {{0x200, 0x0800FFF0, 0x40}, {0x400, 0x08020000, 0x100, 0x4000}}),
                0x1000},
        ElfCase{"elf64_big_near_4g", spec(true, true, 0, {{0x100, 0xFFFFF000, 0x1000}}), 0x1100}),
    [](const auto& info) { return testing::case_name(info.param.name); });

TEST_F(CliFormats, HexToBinaryEqualsObjcopyForFilesThatPeersWrite) {
    // 70000 bytes are more than 64 KiB, so this piece crosses at least one 64 KiB boundary
    // wherever it is placed.
    write_file(folder / "a.bin", testing::random_bytes(70000, 3));
    write_file(folder / "b.bin", testing::random_bytes(3000, 4));
    // objcopy: 16-byte records at an offset above 64 KiB, CR LF; srec_cat: two pieces with a
    // gap, LF, type 02 records; and the high piece's records before the low piece's.
    peer("objcopy -I binary -O ihex --change-addresses 0x0800F000 a.bin objcopy.hex");
    // The first piece ends at 0x1000 + 70000 = 0x12170 and the second starts at 0x30000, which
    // leaves 0x1DE90 bytes of fill between them.
    peer(
        "srec_cat b.bin -binary -offset 0x30000 a.bin -binary -offset 0x1000 -o srec.hex -intel "
        "-address-length=3");
    // grep drops the end record of high.hex before low.hex is appended. Left in, it would end the
    // data there, and the low piece would count as ignored text after the end.
    peer(
        "srec_cat b.bin -binary -offset 0x30000 -o high.hex -intel && "
        "srec_cat a.bin -binary -offset 0x100 -o low.hex -intel && "
        "grep -v ':00000001FF' high.hex > out_of_order.hex && cat low.hex >> out_of_order.hex");
    // Each name is both the input's stem and the output's, as no -o is given. ref.bin is written
    // anew in each round.
    for (const std::string name : {"objcopy", "srec", "out_of_order"}) {
        const CliRun result = run("-I ihex -O binary --fill 0x5A " + name + ".hex");
        ASSERT_EQ(result.status, 0) << name << ": " << result.err;
        peer("objcopy -I ihex -O binary --gap-fill 0x5A " + name + ".hex ref.bin");
        EXPECT_TRUE(read_file(folder / (name + ".bin")) == read_file(folder / "ref.bin")) << name;
    }
}

TEST_F(CliFormats, RoundTripsAndStandardInputForEachFormat) {
    // 200000 bytes from 0x08000000 pass three 64 KiB boundaries (3 * 65536 = 196608), so the HEX
    // in between has to change its upper address on the way.
    const Bytes image = testing::random_bytes(200000, 5);
    write_file(folder / "fw.bin", image);

    // BIN to HEX at an address, and back, both through pipes.
    const CliRun there_and_back =
        shell("cat fw.bin | " + cli() + " --base 0x08000000 --start 0x08000199 - -o - | " + cli() +
              " -I ihex -O binary - -o back.bin");
    // A pipe's status is that of its last command. A failure of the first kovalde-cli would show
    // in the comparison of the bytes instead.
    ASSERT_EQ(there_and_back.status, 0) << there_and_back.err;
    EXPECT_TRUE(read_file(folder / "back.bin") == read_file(folder / "fw.bin"));

    // --start puts a type 05 record before the end record of a binary input's HEX too.
    const CliRun started = run("--start 0x08000199 -o - fw.bin");
    ASSERT_EQ(started.status, 0) << started.err;
    const std::string tail = hex_line(5, 0, {0x08, 0x00, 0x01, 0x99}) + kHexEnd;
    // If the output were shorter than the tail, the subtraction below would wrap and substr would
    // throw, so this stops the test first.
    ASSERT_GE(started.out.size(), tail.size());
    EXPECT_EQ(started.out.substr(started.out.size() - tail.size()), tail);

    // Binary output to standard output is built aside, then copied out.
    write_file(folder / "sparse.hex", hex_line(0, 0x10, {1, 2}) + hex_line(0, 0x20, {3}) + kHexEnd);
    const CliRun to_stdout = run("-I ihex -O binary --fill 0 -o - sparse.hex");
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    // The data ends at 0x11 and goes on at 0x20, so 0x12 to 0x1F are 14 bytes of fill, and the
    // image is 2 + 14 + 1 = 17 bytes.
    EXPECT_EQ(to_stdout.out, std::string("\x01\x02", 2) + std::string(14, '\0') + "\x03");
    const CliRun based = run("-I ihex -O binary --base 0x8 -o - sparse.hex");
    ASSERT_EQ(based.status, 0) << based.err;
    // The image now starts at 0x8, so eight bytes of fill come before the data at 0x10. They are
    // 0xFF, the fill used when --fill is not given.
    EXPECT_EQ(based.out.substr(0, 10), std::string(8, '\xFF') + "\x01\x02");
}

TEST_F(CliFormats, ImagesThatDoNotFitAreRefusedBeforeAnythingIsWritten) {
    // The type 04 record sets the upper address half to 0x0010, which puts the second byte at
    // 0x00100000. The image would be 0x100000 - 0x10 + 1 = 1048561 bytes for two bytes of data.
    write_file(folder / "far.hex", hex_line(0, 0x10, {1}) + hex_line(4, 0, {0x00, 0x10}) +
                                       hex_line(0, 0, {2}) + kHexEnd);
    // far.bin is the name both runs would write to, so its old content shows whether a refused run
    // touched it.
    write_file(folder / "far.bin", std::string("old image"));

    const CliRun too_large = run("-I ihex -O binary --max-size 1K far.hex");
    EXPECT_EQ(too_large.status, 1);
    EXPECT_EQ(too_large.err,
              "kovalde-cli: far.hex: IMAGEM GRANDE DEMAIS PARA .BIN: the image from 0x00000010 to "
              "0x00100000 would take 1048561 bytes, more than the limit of 1024 bytes (--max-size "
              "allows a larger image, --crop keeps a part of it)\n");

    const CliRun below = run("-I ihex -O binary --base 0x20 far.hex");
    EXPECT_EQ(below.status, 1);
    EXPECT_EQ(below.err,
              "kovalde-cli: far.hex: DADOS ABAIXO DO ENDERECO BASE: line 1: data at 0x00000010 "
              "lies below the base address 0x00000020 (a lower --base, or --crop to leave that "
              "data out)\n");

    EXPECT_EQ(read_file(folder / "far.bin"), "old image");
    // The list also rules out a half-written file under another name.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"far.bin", "far.hex"}));
}

// A malformed input: exit 1, one line that names the line or the field, and nothing written.
struct MalformedCase {
    const char* name;
    const char* format;  // -I
    std::string content;
    // Compared as a prefix, so a case may stop where the exact wording does not matter, or end in
    // a line feed to hold the whole line.
    std::string message;  // what follows "kovalde-cli: in: "
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class Malformed : public CliFormats, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(Malformed, IsOneLineAndNothingWritten) {
    const MalformedCase& c = GetParam();
    write_file(folder / "in", c.content);
    // The three outputs are a file named after the input, a named file and standard output. All
    // must stay empty or absent.
    for (const std::string output : {"", "-o out.bin", "-o -"}) {
        const CliRun result = run(std::string("-I ") + c.format + " -O binary " + output + " in");
        EXPECT_EQ(result.status, 1) << output;
        // rfind with position 0 can match only at the start, so this is a test for a prefix.
        EXPECT_EQ(result.err.rfind("kovalde-cli: in: " + c.message, 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.out, "") << output;
        EXPECT_EQ(folder.names(), std::vector<std::string>{"in"}) << output;
    }
    // Through a pipe the message calls the input "-", but the rest must be the same as for the
    // file.
    const CliRun piped = shell("cat in | " + cli() + " -I " + c.format + " - -O binary -o out.bin");
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err.rfind("kovalde-cli: -: " + c.message, 0), 0u) << piped.err;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"in"});
}

// `cut` bytes are taken off the end after the file is built, and must not exceed `size`. A size of
// 0x200 with a cut of 0x200 - 40 leaves 40 bytes, fewer than the 64 of a 64-bit ELF header.
std::string elf_text(const ElfSpec& spec, std::size_t size, std::size_t cut = 0) {
    const Bytes bytes = testing::build_elf(spec, size);
    return std::string(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(cut));
}

// Starts from a well-formed file and overwrites one field, so the message can only be about that
// field. Offset 4, width 1, value 7 changes the class byte alone.
std::string elf_with_field(std::size_t offset, std::size_t width, std::uint64_t value) {
    Bytes bytes = testing::build_elf(spec(false, false, 0, {{0x100, 0x1000, 0x10}}), 0x200);
    testing::put_field(bytes, offset, width, value, false);
    return std::string(bytes.begin(), bytes.end());
}

const std::string kData = hex_line(0, 0, {1, 2, 3});

// Each case breaks one thing. In 0100000001FF the bytes add up to 2, so the checksum should be FE.
// In 03001000AABB88 the checksum is right and only the length is wrong. In "overlap", address 1
// gets 02 again, which is accepted, and address 2 gets 04 after 03, which is not. The segment of
// 0x200 bytes at offset 0x100 ends at 0x300 in a file of 0x200, and the two overlapping ones share
// 0x1010 to 0x101F.
INSTANTIATE_TEST_SUITE_P(
    Cases, Malformed,
    ::testing::Values(
        MalformedCase{"bad_checksum", "ihex", kData + ":0100000001FF\r\n" + kHexEnd,
                      "ARQUIVO .HEX INVALIDO: line 2: checksum is FF, expected FE"},
        MalformedCase{"odd_digit_count", "ihex", kData + ":0100000001F\r\n" + kHexEnd,
                      "ARQUIVO .HEX INVALIDO: line 2: "},
        MalformedCase{"wrong_length_byte", "ihex", kData + ":03001000AABB88\r\n" + kHexEnd,
                      "ARQUIVO .HEX INVALIDO: line 2: length byte says 3 data bytes, the line "
                      "holds 2\n"},
        MalformedCase{"unknown_type", "ihex", kData + ":00000006FA\r\n" + kHexEnd,
                      "ARQUIVO .HEX INVALIDO: line 2: "},
        MalformedCase{"missing_end", "ihex", kData + kData,
                      "ARQUIVO .HEX INVALIDO: line 2: the text ends here without an end record "
                      "(type 01)"},
        MalformedCase{"overlap", "ihex", kData + hex_line(0, 1, {2, 4}) + kHexEnd,
                      "ARQUIVO .HEX INVALIDO: line 2: data at 0x00000002 is 04, but line 1 gave "
                      "it 03"},
        MalformedCase{"truncated_elf_header", "elf",
                      elf_text(spec(true, false, 0, {{0x100, 0x1000, 0x10}}), 0x200, 0x200 - 40),
                      "ARQUIVO ELF INVALIDO: the file is too short for the ELF header (40 bytes"},
        MalformedCase{"segment_past_the_end", "elf",
                      elf_text(spec(false, false, 0, {{0x100, 0x1000, 0x200}}), 0x200),
                      "ARQUIVO ELF INVALIDO: segment 0: ends past the end of the file"},
        MalformedCase{
            "overlapping_segments", "elf",
            elf_text(spec(false, true, 0, {{0x100, 0x1000, 0x20}, {0x180, 0x1010, 0x20}}), 0x200),
            "ARQUIVO ELF INVALIDO: segments 0 and 1 "},
        MalformedCase{"bad_class", "elf", elf_with_field(4, 1, 7),
                      "ARQUIVO ELF INVALIDO: EI_CLASS is 7, expected 1 (32-bit) or 2 (64-bit)"},
        MalformedCase{"not_elf", "elf", "this is plain text, not an ELF file\n",
                      "ARQUIVO ELF INVALIDO: no ELF magic number at the start of the file"}),
    [](const auto& info) { return testing::case_name(info.param.name); });

// An ELF file is recognised by its magic number; one that comes through a pipe, which is read as
// raw bytes as it comes, gets a note.
TEST_F(CliFormats, NotesAnElfReadAsBytesAndTextAfterTheEndRecord) {
    write_file(folder / "fw.elf",
               testing::build_elf(spec(false, false, 0, {{0x100, 0x1000, 0x10}}), 0x200));
    const CliRun recognised = run("fw.elf");
    EXPECT_EQ(recognised.status, 0);
    EXPECT_EQ(recognised.err, "");
    EXPECT_EQ(run("-I elf -o elf.hex fw.elf").status, 0);
    // Equal texts prove that the run without -I converted the segments and not the raw bytes.
    EXPECT_EQ(read_file(folder / "fw.hex"), read_file(folder / "elf.hex"));
    const CliRun raw = shell("cat fw.elf | " + cli() + " -o raw.hex -");
    EXPECT_EQ(raw.status, 0);
    EXPECT_EQ(raw.err,
              "kovalde-cli: -: note: this is an ELF file, converted as raw bytes; "
              "'-I elf' converts its loadable segments\n");
    // Raw bytes asked for by name get no note; it is for an input whose format was not stated.
    EXPECT_EQ(run("-I binary -o raw.hex fw.elf").err, "");

    write_file(folder / "trail.hex", kData + kHexEnd + "garbage\r\n");
    const CliRun trail = run("-I ihex -O binary trail.hex");
    EXPECT_EQ(trail.status, 0);
    EXPECT_EQ(trail.err,
              "kovalde-cli: trail.hex: note: the text after the end record was ignored\n");
    EXPECT_EQ(read_file(folder / "trail.bin"), "\x01\x02\x03");

    // Two start records that differ, as a boot loader and a sketch joined by hand give them: an
    // output that keeps no start address keeps neither, and says so, alone or in a merge; --info
    // shows the first.
    write_file(folder / "joined.hex", kData + hex_line(3, 0, {0, 0, 0x21, 0x23}) +
                                          hex_line(3, 0, {0, 0, 0x04, 0x56}) + kHexEnd);
    // Its byte at 0x100 lies clear of the bytes at 0 to 2 in joined.hex, so the merge has no data
    // conflict and the note can only be about start addresses.
    write_file(folder / "other.hex",
               hex_line(0, 0x100, {4}) + hex_line(5, 0, {0, 0, 0x01, 0x00}) + kHexEnd);
    for (const auto& [line, title] : std::vector<std::pair<std::string, std::string>>{
             {"-O binary joined.hex", "binary"},
             {"-O verilog joined.hex", "Verilog"},
             {"-O c-array joined.hex", "C array"},
             {"-O ti-txt -o j.txt joined.hex", "TI-TXT"},
             {"-o j.vmem joined.hex other.hex", "Verilog"}}) {
        // Names the command in each failure below, since the five runs share the same checks.
        SCOPED_TRACE(line);
        const CliRun joined = run(line);
        EXPECT_EQ(joined.status, 0);
        // For a single input the note names that input, but for a merge it names the output, as
        // the differing addresses no longer belong to one file.
        EXPECT_EQ(
            joined.err,
            "kovalde-cli: " +
                std::string(line.find("other") != std::string::npos ? "j.vmem" : "joined.hex") +
                ": note: its start addresses differ; a " + title + " output keeps none\n");
    }
    // The first type 03 record holds segment 0000 and offset 2123, so its address is 0 * 16 +
    // 0x2123.
    const CliRun info = run("--info joined.hex");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("start address  0x00002123"), std::string::npos) << info.out;
}

TEST_F(CliFormats, RefusesTwoInputsWithOneOutputAndRewritesHexToHex) {
    write_file(folder / "a.hex", kData + kHexEnd);
    write_file(folder / "a.ihex", kData + kHexEnd);
    const CliRun shared = run("-I ihex -O binary a.hex a.ihex");
    // Exit 2 is for a command line that cannot be carried out, unlike the 1 that a bad input
    // gives. Neither file is converted, as the list of names below shows.
    EXPECT_EQ(shared.status, 2);
    EXPECT_EQ(shared.err.rfind("kovalde-cli: a.hex and a.ihex would both be written to a.bin\n", 0),
              0u)
        << shared.err;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.hex", "a.ihex"}));
    // The same format in and out re-writes the text into another file, never into itself.
    const CliRun same = run("-I ihex a.hex");
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err,
              "kovalde-cli: a.hex: O ARQUIVO ESCOLHIDO JA E .HEX (-o names another file, -O "
              "another format)\n");
    // Lower-case digits and bare line feeds are accepted as input. The output has upper-case
    // digits and CR LF, so the text is written anew and not copied.
    write_file(folder / "lower.hex", ":03000000010203f7\n:00000001ff\n");
    const CliRun rewrite = run("lower.hex -o b.hex");
    EXPECT_EQ(rewrite.status, 0) << rewrite.err;
    EXPECT_EQ(read_file(folder / "b.hex"), ":03000000010203F7\r\n:00000001FF\r\n");
}

}  // namespace
}  // namespace kovalde

namespace kovalde {
namespace {

// One command line run as a user would type it, without -I: the input's format recognised, the
// output's from -o's extension, held to what a peer makes of the same file. (An ELF file
// recognised by its magic number: NotesAnElfReadAsBytesAndTextAfterTheEndRecord.)
struct RecognitionCase {
    const char* name;
    std::string command;    // kovalde-cli's arguments
    // Used only to label a failure. `command` and `read_back` spell the file's name themselves, so
    // the three must be kept in step.
    std::string output;     // the file it writes
    std::string peer;       // writes "peer.bin", the image that `output` must hold
    std::string read_back;  // turns `output` into "ours.bin" for the comparison
};

void PrintTo(const RecognitionCase& c, std::ostream* os) {
    *os << c.command;
}

class Recognition : public CliFormats, public ::testing::WithParamInterface<RecognitionCase> {};

TEST_P(Recognition, ReadsAndWritesWhatThePeerReadsAndWrites) {
    const RecognitionCase& c = GetParam();
    // Four bytes at 0x08000000 and two at 0x08000010 make an image of 18 bytes with a gap of 12,
    // so the default fill is tested too.
    const std::string hex = hex_line(4, 0, {0x08, 0x00}) + hex_line(0, 0, {1, 2, 3, 4}) +
                            hex_line(0, 0x10, {5, 6}) + kHexEnd;
    write_file(folder / "fw.hex", hex);
    // The same text under a name without an extension leaves only the content to tell the format
    // by.
    write_file(folder / "raw", hex);
    write_file(folder / "fw.sx", std::string("S107000001020304EE\r\nS9030000FC\r\n"));

    // The order matters: `read_back` turns this run's output into ours.bin, so it cannot come
    // earlier.
    const CliRun ours = run(c.command);
    ASSERT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(ours.err, "");
    peer(c.peer);
    peer(c.read_back);
    EXPECT_TRUE(read_file(folder / "ours.bin") == read_file(folder / "peer.bin")) << c.output;
}

// Binary outputs are just copied to ours.bin, while the S-record output goes back through objcopy,
// because its text may differ from a peer's and still hold the same image. No case passes --fill,
// so the peers' 0xFF must match the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, Recognition,
    ::testing::Values(
        RecognitionCase{"hex_to_binary_by_extensions", "-o out.bin fw.hex", "out.bin",
                        "objcopy -I ihex -O binary --gap-fill 0xFF fw.hex peer.bin",
                        "cp out.bin ours.bin"},
        RecognitionCase{"hex_to_srec_by_extensions", "-o out.srec fw.hex", "out.srec",
                        "objcopy -I ihex -O binary --gap-fill 0xFF fw.hex peer.bin",
                        "objcopy -I srec -O binary --gap-fill 0xFF out.srec ours.bin"},
        RecognitionCase{"hex_text_by_its_lines", "-o out.bin raw", "out.bin",
                        "objcopy -I ihex -O binary --gap-fill 0xFF raw peer.bin",
                        "cp out.bin ours.bin"},
        RecognitionCase{"sx_is_srec", "-o out.bin fw.sx", "out.bin",
                        "srec_cat fw.sx -o peer.bin -binary", "cp out.bin ours.bin"},
        RecognitionCase{"an_offset_of_0_changes_nothing", "--offset 0 -O binary -o out.bin fw.hex",
                        "out.bin", "objcopy -I ihex -O binary --gap-fill 0xFF fw.hex peer.bin",
                        "cp out.bin ours.bin"}),
    [](const auto& info) { return testing::case_name(info.param.name); });

}  // namespace
}  // namespace kovalde
