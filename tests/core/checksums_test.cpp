#include "core/formats/checksums.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace kovalde {
namespace {

const std::uint8_t kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

struct CheckCase {
    const char* name;
    ChecksumKind kind;
    std::vector<std::uint8_t> bytes;
    std::uint32_t value;
    // Where set, the bytes repeated to this length: made in the test body, so that a long case
    // costs nothing to the cases that do not run it.
    std::size_t length = 0;

    std::vector<std::uint8_t> data() const {
        if (length == 0)
            return bytes;
        std::vector<std::uint8_t> result(length);
        for (std::size_t i = 0; i < length; ++i)
            result[i] = bytes[i % bytes.size()];
        return result;
    }
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class ChecksumValue : public ::testing::TestWithParam<CheckCase> {};

// Every way of cutting a short run of bytes into two blocks gives the value of one block.
TEST_P(ChecksumValue, IsThePublishedOneInAnyBlocks) {
    const CheckCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = c.data();
    const std::size_t step = bytes.size() < 64 ? 1 : bytes.size() / 3;
    for (std::size_t cut = 0; cut <= bytes.size(); cut += step) {
        const auto checksum = make_checksum(c.kind);
        checksum->update(bytes.data(), cut);
        checksum->update(bytes.data() + cut, bytes.size() - cut);
        EXPECT_EQ(checksum->value(), c.value)
            << std::hex << "cut at " << cut << ": " << checksum->value() << ", not " << c.value;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChecksumValue,
    ::testing::Values(
        // The check values of the CRC catalogue, over "123456789".
        CheckCase{"crc32", ChecksumKind::Crc32, {std::begin(kCheck), std::end(kCheck)}, 0xCBF43926},
        CheckCase{
            "crc16 ibm 3740", ChecksumKind::Crc16, {std::begin(kCheck), std::end(kCheck)}, 0x29B1},
        CheckCase{"sum", ChecksumKind::Sum, {std::begin(kCheck), std::end(kCheck)}, 0x1DD},
        CheckCase{"crc32 of nothing", ChecksumKind::Crc32, {}, 0},
        CheckCase{"crc16 of nothing", ChecksumKind::Crc16, {}, 0xFFFF},
        // The STM32 unit over the words 0x04030201 and 0x08070605, and over "43218765", whose
        // words read as "1234" and "5678": CRC-32/MPEG-2 of the bytes reversed in fours, as
        // srec_cat's -STM32 filter writes them.
        CheckCase{"stm32", ChecksumKind::Crc32Stm32, {1, 2, 3, 4, 5, 6, 7, 8}, 0xA3141BDA},
        CheckCase{"stm32 words of the check string",
                  ChecksumKind::Crc32Stm32,
                  {'4', '3', '2', '1', '8', '7', '6', '5'},
                  0x49E3C2FB},
        // A word begun is not counted until it is whole.
        CheckCase{"stm32 last word unfinished",
                  ChecksumKind::Crc32Stm32,
                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                  0xA3141BDA},
        // Sums wrap at 32 bits.
        CheckCase{"sum wraps",
                  ChecksumKind::Sum,
                  {0xFF},
                  static_cast<std::uint32_t>(0x1010102ull * 0xFF),
                  0x1010102}),
    [](const auto& info) { return testing::case_name(info.param.name); });

TEST(Checksum, Mpeg2AndTheTableCrc32HoldTheirCheckValues) {
    EXPECT_EQ(crc32_mpeg2(0xFFFFFFFF, kCheck, sizeof kCheck), 0x0376E6E7u);
    EXPECT_EQ(crc32_by_table(0, kCheck, sizeof kCheck), 0xCBF43926u);
    // Carried on from a first block, as zlib's crc32() is.
    EXPECT_EQ(crc32_by_table(crc32_by_table(0, kCheck, 4), kCheck + 4, 5), 0xCBF43926u);
}

// The table and zlib agree over a longer run of every byte value.
TEST(Checksum, TableCrc32IsTheCrc32OfTheBuild) {
    std::vector<std::uint8_t> bytes(100000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    const auto checksum = make_checksum(ChecksumKind::Crc32);
    checksum->update(bytes.data(), bytes.size());
    EXPECT_EQ(checksum->value(), crc32_by_table(0, bytes.data(), bytes.size()));
}

TEST(Checksum, Widths) {
    EXPECT_EQ(checksum_width(ChecksumKind::Crc32), 4u);
    EXPECT_EQ(checksum_width(ChecksumKind::Crc32Stm32), 4u);
    EXPECT_EQ(checksum_width(ChecksumKind::Crc16), 2u);
    EXPECT_EQ(checksum_width(ChecksumKind::Sum), 4u);
}

// Vector tables worked out by hand.
TEST(LpcChecksum, MakesTheEightWordsSumToZero) {
    // Cortex-M: the stack pointer, then the reset, NMI, hard fault, memory management, bus
    // fault and usage fault handlers. 0x10008000 + 0xC1 + 0xC9 + 0xCB + 0xCD + 0xCF + 0xD1 =
    // 0x100084C2, so word 7 is 0x100000000 - 0x100084C2 = 0xEFFF7B3E.
    std::array<std::uint32_t, 8> cortex = {0x10008000, 0xC1, 0xC9, 0xCB, 0xCD, 0xCF, 0xD1, 0};
    EXPECT_EQ(lpc_checksum_index(LpcFamily::CortexM), 7u);
    EXPECT_EQ(lpc_checksum(cortex, LpcFamily::CortexM), 0xEFFF7B3Eu);
    // What word 7 held before does not count.
    cortex[7] = 0x12345678;
    EXPECT_EQ(lpc_checksum(cortex, LpcFamily::CortexM), 0xEFFF7B3Eu);

    // ARM7: eight `LDR PC, [PC, #0x18]` (0xE59FF018) but the reserved word 5. Seven of them sum
    // to 0x6475F90A8, 0x475F90A8 in 32 bits, so word 5 is 0xB8A06F58.
    std::array<std::uint32_t, 8> arm7;
    arm7.fill(0xE59FF018);
    EXPECT_EQ(lpc_checksum_index(LpcFamily::Arm7), 5u);
    EXPECT_EQ(lpc_checksum(arm7, LpcFamily::Arm7), 0xB8A06F58u);
}

}  // namespace
}  // namespace kovalde
