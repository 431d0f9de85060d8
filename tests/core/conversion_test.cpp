/*
 * Converts raw binary files to Intel HEX in a temporary folder and judges each run by its outcome
 * and by what the folder then holds. The successful runs compare the output with hex_of for the
 * same bytes and options, or with records spelled out by hand. The failures are rows of a table: a
 * row's function lays out the folder and names the input, and one shared body converts it and
 * compares the folder before and after. The fixtures hold the folder as a member, so no test sees
 * files from another.
 */
#include "core/run/conversion.h"
#include "tests/support/conversions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/formats/hex_encoder.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

namespace stdfs = std::filesystem;
using testing::Bytes;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;
using Names = std::vector<std::string>;

class Conversion : public ::testing::Test {
  protected:
    TempFolder folder;
};

TEST_F(Conversion, WritesTheHexBesideTheInputAndNothingElse) {
    // 100000 bytes run past 0xFFFF, so the output also needs extended address records, which a
    // smaller input would not call for.
    const Bytes input = testing::random_bytes(100000);
    write_file(folder / "app.bin", input);

    const Outcome outcome = convert_file(folder / "app.bin");

    EXPECT_TRUE(outcome.ok()) << outcome.text() << ": " << outcome.reason;
    EXPECT_EQ(outcome.text(), "ARQUIVO CONVERTIDO PARA .HEX");
    EXPECT_EQ(read_file(folder / "app.hex"), hex_of(input));
    // The whole listing is compared, so a temporary file left behind fails the test too.
    EXPECT_EQ(folder.names(), (Names{"app.bin", "app.hex"}));
}

TEST_F(Conversion, EmptyInputGivesOnlyTheEndRecord) {
    write_file(folder / "empty", Bytes{});
    EXPECT_TRUE(convert_file(folder / "empty").ok());
    // Count 00, address 0000 and type 01 add up to 1, and the checksum is its two's complement,
    // FF.
    EXPECT_EQ(read_file(folder / "empty.hex"), ":00000001FF\r\n");
}

TEST_F(Conversion, ReplacesAnExistingHexWithoutAsking) {
    write_file(folder / "app.bin", Bytes{1, 2, 3});
    // Far longer than the new text, so writing over the old file without shortening it would leave
    // x's at the end.
    write_file(folder / "app.hex", std::string(5000, 'x'));
    EXPECT_TRUE(convert_file(folder / "app.bin").ok());
    // The first record's bytes add up to 3 + 1 + 2 + 3 = 9, hence the checksum 0x100 - 9 = F7.
    EXPECT_EQ(read_file(folder / "app.hex"), ":03000000010203F7\r\n:00000001FF\r\n");
    EXPECT_EQ(folder.names(), (Names{"app.bin", "app.hex"}));
}

TEST_F(Conversion, WritesToAChosenOutputWithTheChosenLayout) {
    const Bytes input = testing::random_bytes(70000);
    write_file(folder / "in.bin", input);
    const EncoderOptions options{16, 0x08000000};
    // A given output path is taken as it is: no .hex is added to the name, and no in.hex appears.
    EXPECT_TRUE(convert_file(folder / "in.bin", folder / "elsewhere.txt", options).ok());
    EXPECT_EQ(read_file(folder / "elsewhere.txt"), hex_of(input, options));
    EXPECT_EQ(folder.names(), (Names{"elsewhere.txt", "in.bin"}));
}

TEST_F(Conversion, WritesToAnOpenFile) {
    const Bytes input = testing::random_bytes(1000);
    write_file(folder / "in.bin", input);
    {
        // convert_to only fills the open file; giving it its final name is left to the caller's
        // commit. The block ends the temporary file's life before the result is read back.
        auto out = fs::TemporaryFile::create_beside(folder / "out.txt");
        EXPECT_TRUE(convert_to(folder / "in.bin", out.file()).ok());
        out.commit(folder / "out.txt");
    }
    EXPECT_EQ(read_file(folder / "out.txt"), hex_of(input));
}

// Each failure leaves the folder exactly as it was: the input and any existing .hex untouched, no
// temporary file.
struct FailureCase {
    // Becomes part of the GoogleTest test name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    OutcomeKind expected;
    // Lays out the folder and returns the input to convert.
    stdfs::path (*arrange)(const TempFolder&);
    // Set only where the base address matters; the other rows convert with the defaults.
    EncoderOptions options = {};
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ConversionFailure : public ::testing::TestWithParam<FailureCase> {
  protected:
    TempFolder folder;
};

// Pairs each name in the folder with its content, so that two states can be compared with ==. A
// folder is recorded by a marker alone, without looking inside.
std::vector<std::pair<std::string, std::string>> snapshot(const TempFolder& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& name : folder.names()) {
        const auto path = folder / name;
        if (!stdfs::is_regular_file(path)) {
            files.emplace_back(name, "<folder>");
        } else if (stdfs::file_size(path) > 1024 * 1024) {
            // Size stands in for content here: input_over_4_gib would otherwise be read into
            // memory whole, once for each snapshot.
            files.emplace_back(name, "<" + std::to_string(stdfs::file_size(path)) + " bytes>");
        } else {
            files.emplace_back(name, read_file(path));
        }
    }
    return files;
}

TEST_P(ConversionFailure, ReportsItAndLeavesEverythingAsItWas) {
    const auto& c = GetParam();
    const stdfs::path input = c.arrange(folder);
    // Has to come after arrange, which creates the files, and before the conversion, which might
    // change them.
    const auto before = snapshot(folder);

    // No output is named, so it follows from the input: app.bin gives app.hex, the name that the
    // rows below occupy.
    const Outcome outcome = convert_file(input, c.options);

    EXPECT_EQ(outcome.kind, c.expected) << outcome.text() << ": " << outcome.reason;
    EXPECT_EQ(snapshot(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, ConversionFailure,
    ::testing::Values(FailureCase{"missing_input", OutcomeKind::OpenFailed,
                                  [](const TempFolder& f) { return f / "missing.bin"; }},
                      FailureCase{"input_is_a_folder", OutcomeKind::OpenFailed,
                                  [](const TempFolder& f) {
                                      stdfs::create_directory(f / "fw.bin");
                                      return f / "fw.bin";
                                  }},
                      FailureCase{"input_named_hex", OutcomeKind::OutputIsInput,
                                  [](const TempFolder& f) {
                                      write_file(f / "app.hex", std::string(":00000001FF\r\n"));
                                      return f / "app.hex";
                                  }},
                      FailureCase{"input_named_HEX", OutcomeKind::OutputIsInput,
                                  [](const TempFolder& f) {
                                      // The extension in capitals must count as .hex as well,
                                      // whether or not the file system tells the two apart.
                                      write_file(f / "APP.HEX", Bytes{1, 2, 3});
                                      return f / "APP.HEX";
                                  }},
                      FailureCase{"output_is_a_hard_link_to_the_input", OutcomeKind::OutputIsInput,
                                  [](const TempFolder& f) {
                                      write_file(f / "app.bin", Bytes{1, 2, 3});
                                      // Two different paths to one file: comparing names would not
                                      // reveal that replacing the output touches the input.
                                      stdfs::create_hard_link(f / "app.bin", f / "app.hex");
                                      return f / "app.bin";
                                  }},
                      FailureCase{"output_name_taken_by_a_folder", OutcomeKind::CreateFailed,
                                  [](const TempFolder& f) {
                                      write_file(f / "app.bin", Bytes{1, 2, 3});
                                      stdfs::create_directory(f / "app.hex");
                                      write_file(f / "app.hex" / "keep", std::string("kept"));
                                      return f / "app.bin";
                                  }},
                      FailureCase{"image_beyond_4_gib_from_its_base",
                                  OutcomeKind::InputTooLarge,
                                  [](const TempFolder& f) {
                                      // From base 0xFFFFFFF0, the 17th byte would lie at
                                      // 0x100000000, one past the last 32-bit address. The old
                                      // app.hex must survive the refusal.
                                      write_file(f / "app.bin", Bytes(17, 0));
                                      write_file(f / "app.hex", std::string("old"));
                                      return f / "app.bin";
                                  },
                                  {32, 0xFFFFFFF0}},
                      FailureCase{"input_over_4_gib", OutcomeKind::InputTooLarge,
                                  [](const TempFolder& f) {
                                      write_file(f / "big.bin", Bytes{});
                                      stdfs::resize_file(f / "big.bin",
                                                         kAddressSpace + 1);  // sparse
                                      return f / "big.bin";
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// The accepted side of the limit that image_beyond_4_gib_from_its_base crosses: 16 bytes from
// 0xFFFFFFF0 end with the last one at 0xFFFFFFFF.
TEST_F(Conversion, AnImageEndingExactlyAt4GibIsAccepted) {
    write_file(folder / "top.bin", Bytes(16, 0xA5));
    const EncoderOptions options{32, 0xFFFFFFF0};
    EXPECT_TRUE(convert_file(folder / "top.bin", options).ok());
    EXPECT_EQ(read_file(folder / "top.hex"), hex_of(Bytes(16, 0xA5), options));
}

TEST_F(Conversion, AnOutputThatNamesTheInputIsRefused) {
    write_file(folder / "in.bin", Bytes{1});
    EXPECT_EQ(convert_file(folder / "in.bin", folder / "in.bin").kind, OutcomeKind::OutputIsInput);
    // The byte still being there shows that the input was not emptied before the refusal.
    EXPECT_EQ(read_file(folder / "in.bin"), std::string("\x01"));
}

TEST_F(Conversion, AMissingOutputFolderCannotBeCreated) {
    write_file(folder / "in.bin", Bytes{1});
    const Outcome outcome = convert_file(folder / "in.bin", folder / "no" / "out.hex");
    EXPECT_EQ(outcome.kind, OutcomeKind::CreateFailed);
    // Only the presence of a reason is checked, not its wording.
    EXPECT_FALSE(outcome.reason.empty());
}

}  // namespace
}  // namespace kovalde
