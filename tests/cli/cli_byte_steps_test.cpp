// --swap-bytes and --split held to srec_cat -byte-swap and objcopy --interleave --byte: both
// texts made into objcopy's Verilog, which shows every address and byte, and compared.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::quoted;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

struct ByteStepCase {
    const char* name;
    const char* ours;    // kovalde-cli's options
    const char* theirs;  // the peer's command, from data.hex to theirs.hex
};

void PrintTo(const ByteStepCase& c, std::ostream* os) {
    *os << c.name;
}

class ByteStepPeer : public ::testing::TestWithParam<ByteStepCase> {
  protected:
    void SetUp() override {
        if (std::system("command -v objcopy >/dev/null && command -v srec_cat >/dev/null") != 0)
            GTEST_SKIP() << "objcopy or srec_cat is not installed (scripts/install-deps.sh)";
    }
    ::testing::AssertionResult ok(const std::string& command) {
        const testing::CliRun result = testing::run_in_folder(folder_.path(), command);
        if (result.status == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << command << "\n" << result.err;
    }
    TempFolder folder_;
};

TEST_P(ByteStepPeer, WritesWhatThePeerWrites) {
    // Two runs of whole 8-byte words, one across a 64 KiB boundary.
    write_file(folder_ / "a.bin", testing::random_bytes(72, 3));
    write_file(folder_ / "b.bin", testing::random_bytes(4000, 4));
    ASSERT_TRUE(
        ok("srec_cat a.bin -binary -offset 0x1000 b.bin -binary -offset 0xFF80 -o "
           "data.hex -intel"));
    ASSERT_TRUE(ok(GetParam().theirs));
    ASSERT_TRUE(ok("objcopy -I ihex -O verilog theirs.hex theirs.v"));
    // Streamed between the reader and the writer, and through the image (a crop that keeps all).
    for (const char* how : {"", "--crop 0 0xFFFFFFFF "}) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(ok(quoted(KOVALDE_CLI_PATH) + " " + GetParam().ours + " " + how +
                       "-o ours.hex data.hex"));
        ASSERT_TRUE(ok("objcopy -I ihex -O verilog ours.hex ours.v"));
        EXPECT_EQ(read_file(folder_ / "ours.v"), read_file(folder_ / "theirs.v"));
    }
    // A binary image, which a split plans from the image.
    ASSERT_TRUE(ok(quoted(KOVALDE_CLI_PATH) + " " + GetParam().ours + " -o ours.bin data.hex"));
    ASSERT_TRUE(ok("objcopy -I ihex -O binary --gap-fill 0xFF theirs.hex theirs.bin"));
    EXPECT_EQ(read_file(folder_ / "ours.bin"), read_file(folder_ / "theirs.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ByteStepPeer,
    ::testing::Values(
        ByteStepCase{"swap_2", "--swap-bytes 2",
                     "srec_cat data.hex -intel -byte-swap 2 -o theirs.hex -intel"},
        ByteStepCase{"swap_4", "--swap-bytes 4",
                     "srec_cat data.hex -intel -byte-swap 4 -o theirs.hex -intel"},
        ByteStepCase{"swap_8", "--swap-bytes 8",
                     "srec_cat data.hex -intel -byte-swap 8 -o theirs.hex -intel"},
        ByteStepCase{"split_2_0", "--split 2:0",
                     "objcopy -I ihex -O ihex --interleave=2 --byte=0 data.hex theirs.hex"},
        ByteStepCase{"split_2_1", "--split 2:1",
                     "objcopy -I ihex -O ihex --interleave=2 --byte=1 data.hex theirs.hex"},
        ByteStepCase{"split_4_3", "--split 4:3",
                     "objcopy -I ihex -O ihex --interleave=4 --byte=3 data.hex theirs.hex"},
        ByteStepCase{"swap_then_split", "--swap-bytes 2 --split 2:0",
                     "srec_cat data.hex -intel -byte-swap 2 -o swapped.hex -intel && objcopy -I "
                     "ihex -O ihex --interleave=2 --byte=0 swapped.hex theirs.hex"}),
    [](const auto& info) { return std::string(info.param.name); });

// Words of 4 bytes, streamed and through the image: a word may come in two records; a run that
// starts or ends inside a word is refused, naming it, and nothing is left behind.
TEST(ByteSteps, SwapTakesWordsAcrossRecordsAndRefusesRunsOfPartWords) {
    struct Case {
        const char* text;
        const char* refused;  // the range named, or nothing when it converts
    };
    const Case cases[] = {
        {":03100000010203E7\n:051003000405060708CA\n:00000001FF\n", nullptr},
        {":06100000010203040506D5\n:00000001FF\n", "0x00001000 to 0x00001005"},
        {":021002000102E9\n:00000001FF\n", "0x00001002 to 0x00001003"},
        {":03100100010203E6\n:00000001FF\n", "0x00001001 to 0x00001003"},
    };
    const std::string cli = quoted(KOVALDE_CLI_PATH) + " --swap-bytes 4 ";
    for (const Case& c : cases) {
        for (const char* how : {"", "--crop 0 0xFFFFFFFF "}) {
            SCOPED_TRACE(std::string(c.text) + how);
            TempFolder folder;
            write_file(folder / "in.hex", std::string(c.text));
            const testing::CliRun run =
                testing::run_in_folder(folder.path(), cli + how + "-o out.hex in.hex");
            if (!c.refused) {
                ASSERT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(read_file(folder / "out.hex"),
                          ":081000000403020108070605C4\r\n:00000001FF\r\n");
                continue;
            }
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(c.refused), std::string::npos) << run.err;
            EXPECT_FALSE(std::filesystem::exists(folder / "out.hex"));
        }
    }
}

}  // namespace
}  // namespace kovalde
