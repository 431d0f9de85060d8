// TI-TXT in and out of kovalde-cli, held to srec_cat: what we write srec_cat reads back to the
// same bytes, and what srec_cat writes we read to the same bytes, through a merge as well.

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

class TiTxtPeer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v srec_cat >/dev/null") != 0)
            GTEST_SKIP() << "srec_cat is not installed (scripts/install-deps.sh)";
    }

    testing::CliRun run(const std::string& command) {
        return testing::run_in_folder(folder_.path(), command);
    }
    ::testing::AssertionResult ok(const std::string& command) {
        const testing::CliRun result = run(command);
        if (result.status == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << command << "\n" << result.err;
    }
    std::string cli(const std::string& arguments) {
        return quoted(KOVALDE_CLI_PATH) + " " + arguments;
    }

    TempFolder folder_;
};

// Sizes and addresses: a short line, line cuts, and addresses of four, six and eight digits.
TEST_F(TiTxtPeer, SrecCatReadsWhatWeWriteAndWeReadWhatItWrites) {
    struct Case {
        std::size_t size;
        const char* address;
    };
    for (const Case c :
         {Case{5, "0x0"}, Case{1000, "0xF800"}, Case{70000, "0x12345"}, Case{33, "0x20000000"}}) {
        SCOPED_TRACE(c.address);
        write_file(folder_ / "data.bin", testing::random_bytes(c.size, 5));
        const std::string at = c.address;
        // Ours, read by srec_cat into an image from the address on.
        ASSERT_TRUE(ok(cli("-O ti-txt --base " + at + " -o ours.txt data.bin")));
        ASSERT_TRUE(ok("srec_cat ours.txt -ti-txt -offset -" + at + " -o back.bin -binary"));
        EXPECT_EQ(read_file(folder_ / "back.bin"), read_file(folder_ / "data.bin"));
        // srec_cat's, read by us into Intel HEX, held to srec_cat's own HEX of the data.
        ASSERT_TRUE(ok("srec_cat data.bin -binary -offset " + at + " -o theirs.txt -ti-txt"));
        ASSERT_TRUE(ok(cli("-I ti-txt -O binary -o read.bin theirs.txt")));
        EXPECT_EQ(read_file(folder_ / "read.bin"), read_file(folder_ / "data.bin"));
    }
}

TEST_F(TiTxtPeer, MergeIntoStandardOutputReadsBackAsTheHexOfTheSameMerge) {
    write_file(folder_ / "a.bin", testing::random_bytes(50, 1));
    write_file(folder_ / "b.bin", testing::random_bytes(20, 2));
    ASSERT_TRUE(ok("srec_cat a.bin -binary -offset 0x1000 -o a.txt -ti-txt"));
    const std::string inputs = " -I ti-txt a.txt --at 0x1040 b.bin --crc16 0x1000 0x1053 0x1060";
    ASSERT_TRUE(ok(cli("-o merged.hex" + inputs)));
    const testing::CliRun merged = run(cli("-O ti-txt -o -" + inputs));
    ASSERT_EQ(merged.status, 0) << merged.err;
    write_file(folder_ / "merged.txt", merged.out);
    ASSERT_TRUE(ok("srec_cat merged.txt -ti-txt -o peer.hex -intel -output_block_size 16"));
    ASSERT_TRUE(ok("srec_cat merged.hex -intel -o ours.hex -intel -output_block_size 16"));
    EXPECT_EQ(read_file(folder_ / "peer.hex"), read_file(folder_ / "ours.hex"));
}

// ".txt" names too many texts to name TI-TXT: an input is TI-TXT by its content or -I, an output
// only by -O.
TEST_F(TiTxtPeer, TxtIsTiTxtOnlyWhenSaidOrShown) {
    write_file(folder_ / "image.txt", std::string("@0000\n01\nq\n"));
    ASSERT_TRUE(ok(cli("-o out.txt image.txt")));
    // Read as TI-TXT by its first line, and written as Intel HEX: the default for an extension
    // that names none.
    EXPECT_EQ(read_file(folder_ / "out.txt").substr(0, 11), ":0100000001");
    write_file(folder_ / "notes.txt", std::string("see @0000\n"));
    ASSERT_TRUE(ok(cli("-o notes.hex notes.txt")));
    EXPECT_EQ(read_file(folder_ / "notes.hex").substr(0, 3), ":0A");
    const testing::CliRun bad = run(cli("-I ti-txt -o out.hex out.txt"));
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("line 1"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("TI-TXT"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace kovalde
