// Motorola S-record in and out of kovalde-cli, held to objcopy and srec_cat: for each case of the
// encoder tests' sizes and addresses, every pair of formats that has S-record on one side, the
// input written by each peer (or by ourselves from raw bytes) and the output read back by each
// peer, the data compared address by address.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/elf_builder.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::quoted;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

struct SrecCase {
    const char* name;
    std::size_t size;
    unsigned record_size;
    std::uint32_t base;
};

void PrintTo(const SrecCase& c, std::ostream* os) {
    *os << c.name << ": " << c.size << " bytes, records of " << c.record_size << ", base 0x"
        << std::hex << c.base;
}

std::string hex_text(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

class SrecPeers : public ::testing::TestWithParam<SrecCase> {
  protected:
    void SetUp() override {
        if (std::system("command -v objcopy >/dev/null && command -v srec_cat >/dev/null") != 0)
            GTEST_SKIP() << "objcopy or srec_cat is not installed (scripts/install-deps.sh)";
        data_ = testing::random_bytes(GetParam().size, static_cast<std::uint32_t>(GetParam().size));
        write_file(folder_ / "data.bin", data_);
    }

    // A command in the test's folder that must succeed; the failure shows its standard error.
    ::testing::AssertionResult run(const std::string& command) {
        const testing::CliRun result = testing::run_in_folder(folder_.path(), command);
        if (result.status == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << command << "\nstatus " << result.status << "\n"
                                             << result.err;
    }

    // kovalde-cli with the case's record size, for a text output.
    std::string ours(const std::string& arguments) {
        return quoted(KOVALDE_CLI_PATH) + " --record-size " +
               std::to_string(GetParam().record_size) + " " + arguments;
    }

    // The data of `file` (Intel HEX or S-record) from the base on, as `peer` reads it; compared
    // with the input bytes, so that a byte at another address, or one missing, fails.
    void expect_data(const std::string& file, const char* format, const char* peer) {
        SCOPED_TRACE(std::string(peer) + " reads " + file);
        const std::string back = std::string("back-") + peer + ".bin";
        const std::string base = hex_text(GetParam().base);
        if (std::string(peer) == "objcopy") {
            // objcopy's image starts at the lowest address: the base, as the data starts there.
            ASSERT_TRUE(
                run(std::string("objcopy -I ") + format + " -O binary " + file + " " + back));
        } else {
            const std::string srec_format = std::string(format) == "srec" ? "-motorola" : "-intel";
            const std::string offset =
                GetParam().base == 0 ? "" : " -offset -" + hex_text(GetParam().base);
            ASSERT_TRUE(
                run("srec_cat " + file + " " + srec_format + offset + " -o " + back + " -binary"));
        }
        const std::string got = read_file(folder_ / back);
        EXPECT_EQ(got.size(), data_.size());
        EXPECT_TRUE(got == std::string(data_.begin(), data_.end()));
    }

    // data.bin as `peer` writes it in `format` (ihex or srec) at the base, into `file`.
    void peer_writes(const char* peer, const char* format, const std::string& file) {
        const std::string base = hex_text(GetParam().base);
        if (std::string(peer) == "objcopy") {
            ASSERT_TRUE(run(std::string("objcopy -I binary -O ") + format + " --change-addresses " +
                            base + " data.bin " + file));
        } else {
            const std::string srec_format = std::string(format) == "srec" ? "-motorola" : "-intel";
            ASSERT_TRUE(run("srec_cat data.bin -binary -offset " + base + " -o " + file + " " +
                            srec_format));
        }
    }

    TempFolder folder_;
    testing::Bytes data_;
};

constexpr const char* kPeers[] = {"objcopy", "srec_cat"};

TEST_P(SrecPeers, BinaryToSrecReadsBackAsTheBytes) {
    ASSERT_TRUE(run(ours("-O srec --base " + hex_text(GetParam().base) + " -o out.srec data.bin")));
    for (const char* peer : kPeers)
        expect_data("out.srec", "srec", peer);
}

TEST_P(SrecPeers, SrecFromEachPeerToBinaryIsTheBytes) {
    for (const char* peer : kPeers) {
        SCOPED_TRACE(std::string("written by ") + peer);
        peer_writes(peer, "srec", "in.srec");
        ASSERT_TRUE(run(quoted(KOVALDE_CLI_PATH) + " -I srec -O binary -o back.bin in.srec"));
        const std::string back = read_file(folder_ / "back.bin");
        EXPECT_TRUE(back == std::string(data_.begin(), data_.end()));
    }
}

TEST_P(SrecPeers, SrecFromEachPeerToIhexReadsBackAsTheBytes) {
    for (const char* writer : kPeers) {
        SCOPED_TRACE(std::string("written by ") + writer);
        peer_writes(writer, "srec", "in.srec");
        ASSERT_TRUE(run(ours("-I srec -O ihex -o out.hex in.srec")));
        for (const char* peer : kPeers)
            expect_data("out.hex", "ihex", peer);
    }
}

TEST_P(SrecPeers, IhexFromEachPeerToSrecReadsBackAsTheBytes) {
    for (const char* writer : kPeers) {
        SCOPED_TRACE(std::string("written by ") + writer);
        peer_writes(writer, "ihex", "in.hex");
        ASSERT_TRUE(run(ours("-I ihex -O srec -o out.srec in.hex")));
        for (const char* peer : kPeers)
            expect_data("out.srec", "srec", peer);
    }
}

TEST_P(SrecPeers, ElfToSrecReadsBackAsTheSegment) {
    constexpr std::uint64_t kOffset = 0x100;
    testing::ElfSpec spec;
    spec.entry = GetParam().base;
    spec.segments.push_back({kOffset, GetParam().base, GetParam().size});
    const testing::Bytes elf =
        testing::build_elf(spec, static_cast<std::size_t>(kOffset) + GetParam().size);
    write_file(folder_ / "fw.elf", elf);
    data_.assign(elf.begin() + static_cast<std::ptrdiff_t>(kOffset), elf.end());
    ASSERT_TRUE(run(ours("-I elf -O srec -o out.srec fw.elf")));
    for (const char* peer : kPeers)
        expect_data("out.srec", "srec", peer);
}

// S-record text with its lines, as a test writes it.
std::string srec_text(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    return text;
}

class SrecCli : public ::testing::Test {
  protected:
    testing::CliRun run(const std::string& arguments) {
        return testing::run_in_folder(folder_.path(), quoted(KOVALDE_CLI_PATH) + " " + arguments);
    }
    TempFolder folder_;
};

// A bad record is named by its line, in the outcome's words, and nothing is written.
TEST_F(SrecCli, AMalformedTextNamesItsLine) {
    write_file(folder_ / "fw.s19", srec_text({"S00600004844521B", "S1050000AABB00", "S9030000FC"}));
    const testing::CliRun result = run("-I srec fw.s19");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("fw.s19: ARQUIVO S-RECORD INVALIDO: line 2: "), std::string::npos)
        << result.err;
    EXPECT_EQ(folder_.names(), std::vector<std::string>{"fw.s19"});
}

// Data given twice that differs is refused where an image is made, naming both lines.
TEST_F(SrecCli, DataGivenTwiceThatDiffersNamesBothLines) {
    write_file(folder_ / "fw.srec", srec_text({"S1050010AABB85", "S1040011CC1E", "S9030000FC"}));
    const testing::CliRun result = run("-I srec -O binary fw.srec");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("ARQUIVO S-RECORD INVALIDO: line 2: data at 0x00000011 is CC, "
                              "but line 1 gave it BB"),
              std::string::npos)
        << result.err;
}

// The output beside the input takes .srec; S-record in and out is a re-write into another file.
TEST_F(SrecCli, WritesBesideTheInputAndRewritesSrecToSrec) {
    write_file(folder_ / "fw.bin", std::string("\x01\x02\x03"));
    ASSERT_EQ(run("-O srec fw.bin").status, 0);
    const std::string text = read_file(folder_ / "fw.srec");
    EXPECT_NE(text.find("S1060000010203F3\r\n"), std::string::npos) << text;
    // Without -O, -o's extension names the format.
    ASSERT_EQ(run("-o fw.s19 fw.bin").status, 0);
    const std::string named = read_file(folder_ / "fw.s19");
    EXPECT_NE(named.find("S1060000010203F3\r\n"), std::string::npos) << named;
    // From a pipe, whose size is known only at its end, the text is the same.
    const testing::CliRun piped = run("-O srec - -o - <fw.bin");
    EXPECT_EQ(piped.status, 0) << piped.err;
    const testing::CliRun through_cat = testing::run_in_folder(
        folder_.path(), "cat fw.bin | " + quoted(KOVALDE_CLI_PATH) + " -O srec - -o -");
    EXPECT_EQ(through_cat.status, 0) << through_cat.err;
    EXPECT_EQ(through_cat.out, text);
    const testing::CliRun again = run("-I srec -O srec --record-size 2 -o again.srec fw.srec");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(read_file(folder_ / "again.srec").find("S10500000102F7\r\nS104000203F6\r\n"),
              std::string::npos)
        << read_file(folder_ / "again.srec");
    const testing::CliRun same = run("-I srec -O srec fw.srec");
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err,
              "kovalde-cli: fw.srec: O ARQUIVO ESCOLHIDO JA E .SREC (-o names another file, -O "
              "another format)\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SrecPeers,
    ::testing::Values(SrecCase{"one_byte", 1, 32, 0}, SrecCase{"small_s1", 40, 32, 0x100},
                      SrecCase{"one_segment", 65536, 32, 0}, SrecCase{"past_64k", 65537, 32, 0},
                      SrecCase{"records_of_17", 300000, 17, 0},
                      SrecCase{"s2_crossing_a_64k_boundary", 200000, 32, 0x0800FFF0},
                      SrecCase{"records_of_7", 70000, 7, 0x1FFFF},
                      SrecCase{"s3_from_past_16m", 70000, 255, 0x00FFFF00},
                      SrecCase{"near_the_top", 4096, 16, 0xFFFFF000}),
    [](const ::testing::TestParamInfo<SrecCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kovalde
