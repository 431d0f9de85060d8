// Files made by the tools that firmware developers already use, read by our readers, must give
// exactly what objcopy gives from them: HEX files from objcopy and srec_cat in every form those
// write, and ELF files linked here by the host's compiler.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "core/formats/byte_source.h"
#include "core/formats/elf_reader.h"
#include "tests/support/elf_to_hex.h"
#include "core/formats/hex_reader.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_reading.h"

namespace kovalde {
namespace {

using testing::Bytes;
using testing::read_file;
using testing::run_in;
using testing::TempFolder;

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The data of a HEX text, address by address, and its start address.
struct HexData : DataSink {
    void data(std::uint64_t, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i)
            at[address + static_cast<std::uint32_t>(i)] = bytes[i];
    }
    void start_address(std::uint64_t, const StartAddress& found) override { start = found; }
    std::map<std::uint32_t, std::uint8_t> at;
    std::optional<StartAddress> start;
};

HexData read_hex_data(const std::string& text) {
    HexData data;
    HexReader reader(data);
    reader.feed(text.data(), text.size());
    reader.finish();
    return data;
}

// A HEX file that a peer tool makes in the folder as in.hex, from in.bin (70000 random bytes) and
// more.bin (3000).
struct PeerHexCase {
    const char* name;
    const char* command;
};

void PrintTo(const PeerHexCase& c, std::ostream* os) {
    *os << c.name << ": " << c.command;
}

class PeerHex : public ::testing::TestWithParam<PeerHexCase> {};

TEST_P(PeerHex, ReadsBackAsObjcopyReadsIt) {
    TempFolder folder;
    testing::write_file(folder / "in.bin", testing::random_bytes(70000, 1));
    testing::write_file(folder / "more.bin", testing::random_bytes(3000, 2));
    ASSERT_TRUE(run_in(folder, GetParam().command));
    ASSERT_TRUE(run_in(folder, "objcopy -I ihex -O binary --gap-fill 0xA5 in.hex objcopy.bin"));

    BinaryImageOptions options;
    options.fill = 0xA5;
    const Bytes ours = testing::text_to_binary(read_file(folder / "in.hex"), options);
    const Bytes theirs = bytes_of(read_file(folder / "objcopy.bin"));
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs);
}

INSTANTIATE_TEST_SUITE_P(
    HexToBinary, PeerHex,
    ::testing::Values(
        PeerHexCase{"objcopy_16_byte_records_crlf",
                    "objcopy -I binary -O ihex --change-addresses 0x08000000 in.bin in.hex"},
        PeerHexCase{"srec_cat_lf_across_a_segment",
                    "srec_cat in.bin -binary -offset 0x1FFF0 -o in.hex -intel -line-length=44"},
        PeerHexCase{"srec_cat_extended_segment_addresses",
                    "srec_cat in.bin -binary -offset 0x12340 -o in.hex -intel -address-length=3 "
                    "-line-length=44"},
        PeerHexCase{"srec_cat_two_regions_with_a_gap",
                    "srec_cat in.bin -binary -offset 0x1000 more.bin -binary -offset 0x40000 "
                    "-o in.hex -intel"},
        PeerHexCase{"records_out_of_order",
                    "srec_cat more.bin -binary -offset 0x30000 -o high.hex -intel && "
                    "srec_cat in.bin -binary -offset 0x100 -o low.hex -intel -line-length=44 && "
                    "grep -v ':00000001FF' high.hex >in.hex && cat low.hex >>in.hex"},
        PeerHexCase{"lower_case_digits",
                    "objcopy -I binary -O ihex in.bin upper.hex && tr A-F a-f <upper.hex >in.hex"}),
    [](const auto& info) { return std::string(info.param.name); });

// A bare-metal image for flash at 0x08000000, as a firmware build links it: code and constants,
// initialised data stored in flash behind them but run from RAM (its physical and virtual addresses
// differ), zeroed data, and a block of settings at the end of flash.
const char kFirmwareSource[] = R"(
const unsigned char table[300] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, [299] = 0x55};
int counter = 0x12345678;
int zeroes[64];
__attribute__((section(".config"), used)) const unsigned config[4] = {0xC0FFEE, 1, 2, 3};
void _start(void) {
    for (int i = 0; i < 64; ++i)
        zeroes[i] = counter + table[i];
    for (;;) {
    }
}
)";

const char kLinkerScript[] = R"(
MEMORY {
    FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 256K
    RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}
ENTRY(_start)
SECTIONS {
    .text : { *(.text*) *(.rodata*) } > FLASH
    .data : { *(.data*) } > RAM AT > FLASH
    .bss : { *(.bss*) *(COMMON) } > RAM
    .config 0x0803F000 : { KEEP(*(.config)) } > FLASH
    /DISCARD/ : { *(.note*) *(.comment) *(.eh_frame*) }
}
)";

std::string elf_to_hex(const Bytes& elf, std::uint32_t* entry = nullptr) {
    MemoryByteSource source(elf.data(), elf.size());
    const ElfImage image = read_elf(source);
    if (entry)
        *entry = elf_start_address(image);
    std::string text;
    write_elf_hex(source, image, {}, elf_start_address(image),
                  [&](const char* piece, std::size_t size) { text.append(piece, size); });
    return text;
}

class FirmwareElf : public ::testing::TestWithParam<int> {};

TEST_P(FirmwareElf, GivesTheDataAndStartAddressThatObjcopyGives) {
    const int bits = GetParam();
    TempFolder folder;
    testing::write_file(folder / "fw.c", std::string(kFirmwareSource));
    testing::write_file(folder / "fw.ld", std::string(kLinkerScript));
    ASSERT_TRUE(run_in(folder, "gcc -m" + std::to_string(bits) +
                                   " -O1 -ffreestanding -fno-pic -fno-asynchronous-unwind-tables "
                                   "-nostdlib -c fw.c -o fw.o"));
    ASSERT_TRUE(run_in(folder, std::string("ld ") + (bits == 32 ? "-m elf_i386 " : "") +
                                   "-T fw.ld -o fw.elf fw.o"));
    ASSERT_TRUE(run_in(folder, "objcopy -O ihex fw.elf objcopy.hex"));
    ASSERT_TRUE(run_in(folder, "objcopy -O binary --gap-fill 0xFF fw.elf objcopy.bin"));

    std::uint32_t entry = 0;
    const std::string ours = elf_to_hex(bytes_of(read_file(folder / "fw.elf")), &entry);
    const HexData our_data = read_hex_data(ours);
    const HexData their_data = read_hex_data(read_file(folder / "objcopy.hex"));
    EXPECT_EQ(our_data.at.size(), their_data.at.size());
    EXPECT_TRUE(our_data.at == their_data.at) << "the data differs at some address";
    EXPECT_EQ(our_data.at.begin()->first, 0x08000000u);
    EXPECT_EQ(our_data.at.count(0x0803F000), 1u);
    ASSERT_TRUE(our_data.start && their_data.start);
    EXPECT_EQ(our_data.start->linear(), their_data.start->linear());
    EXPECT_EQ(our_data.start->linear(), entry);

    // objcopy reads our HEX back to the binary it makes from the ELF file, and so do we.
    testing::write_file(folder / "ours.hex", ours);
    ASSERT_TRUE(run_in(folder, "objcopy -I ihex -O binary --gap-fill 0xFF ours.hex ours.bin"));
    const Bytes reference = bytes_of(read_file(folder / "objcopy.bin"));
    EXPECT_TRUE(bytes_of(read_file(folder / "ours.bin")) == reference);
    EXPECT_TRUE(testing::text_to_binary(ours) == reference);
}

INSTANTIATE_TEST_SUITE_P(ElfToHex, FirmwareElf, ::testing::Values(32, 64),
                         [](const auto& info) { return "elf" + std::to_string(info.param); });

// A hosted program's first segment also holds the ELF headers, which are not data: they are cut,
// as objcopy, going by sections, leaves them out. Every byte that objcopy writes is ours.
TEST(ElfToHex, AHostedProgramHoldsEverythingObjcopyWrites) {
    TempFolder folder;
    testing::write_file(folder / "hosted.c", std::string("int main(void) { return 0; }\n"));
    ASSERT_TRUE(run_in(folder, "gcc -o hosted hosted.c && objcopy -O ihex hosted objcopy.hex"));
    const HexData ours = read_hex_data(elf_to_hex(bytes_of(read_file(folder / "hosted"))));
    const HexData theirs = read_hex_data(read_file(folder / "objcopy.hex"));
    ASSERT_FALSE(theirs.at.empty());
    for (const auto& [address, byte] : theirs.at) {
        const auto found = ours.at.find(address);
        ASSERT_NE(found, ours.at.end()) << "address 0x" << std::hex << address;
        ASSERT_EQ(found->second, byte) << "address 0x" << std::hex << address;
    }
    EXPECT_EQ(ours.at.count(0), 0u) << "the ELF header, at the start of the first segment";
}

}  // namespace
}  // namespace kovalde
