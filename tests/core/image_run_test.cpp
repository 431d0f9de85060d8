// Runs that gather their inputs into one image first: merges, the steps on the image, and a
// report in place of the output.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/run/conversion.h"
#include "core/run/format_recognition.h"
#include "tests/support/conversions.h"
#include "tests/support/hex_lines.h"
#include "tests/support/old_output.h"
#include "tests/support/temp_folder.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace kovalde {
namespace {

namespace stdfs = std::filesystem;
using testing::Bytes;
using testing::kOldOutput;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;
using Names = std::vector<std::string>;

// Runs whole conversions against real files in a temporary folder and judges them by the Outcome
// and by what is left on disk. binary() writes an input and describes it, and run() plants an old
// output, builds the request and calls convert(). A refused run must then leave those old bytes in
// place, which the tests check by reading "out" back.
class ImageRun : public ::testing::Test {
  protected:
    // A raw binary input of `size` bytes at `address`, named by its file name.
    RunInput binary(const std::string& name, std::size_t size, std::uint32_t address,
                    std::uint32_t seed = 1) {
        // The same size and seed give the same bytes again, so a test can work out the expected
        // values without reading the file back.
        write_file(folder / name, testing::random_bytes(size, seed));
        return {folder / name, false, InputFormat::Binary, address, name};
    }

    Outcome run(std::vector<RunInput> inputs, OutputFormat format = OutputFormat::Ihex,
                const ImageSteps& steps = {}, const ProgressCallback& progress = {}) {
        // The old output has to be there before convert() starts: finding it unchanged afterwards
        // shows that a failed run did not touch it.
        write_file(folder / "out", kOldOutput);
        ConversionRequest request;
        request.inputs = std::move(inputs);
        request.steps = steps;
        request.output.format = format;
        request.output.path = folder / "out";
        request.progress = progress;
        return convert(request);
    }

    // GoogleTest builds a new fixture for each test, so no test sees files that another one wrote.
    TempFolder folder;
};

// The last comparison covers every input of a merge, not just the one read last.
TEST_F(ImageRun, AnInputChangedAfterItWasReadIsAReadError) {
    const RunInput a = binary("a.bin", 100, 0);
    const RunInput b = binary("b.bin", 100, 0x1000, 2);
    bool changed = false;
    // The count runs on across the inputs. Since a.bin has 100 bytes, a count above 100 can only
    // be reached within b.bin.
    const Outcome outcome = run({a, b}, OutputFormat::Ihex, {}, [&](std::uint64_t read) {
        if (read > 100 && !changed) {  // b is being read: a is done
            // The size stays at 100 and only the content changes, so a comparison of sizes alone
            // would miss it.
            write_file(folder / "a.bin", testing::random_bytes(100, 3));
            changed = true;
        }
    });
    // Had the callback never passed 100, a.bin would be unchanged and the checks below would say
    // nothing about a late change.
    ASSERT_TRUE(changed);
    EXPECT_EQ(outcome.kind, OutcomeKind::ReadFailed) << outcome.reason;
    EXPECT_EQ(outcome.culprit, Culprit::Input);
    // Index 0 is a.bin: the input that changed is blamed, not b.bin, which was being read at the
    // time.
    EXPECT_EQ(outcome.input, 0u);
    EXPECT_EQ(read_file(folder / "out"), kOldOutput);
    // The exact list also shows that the failed run leaves no temporary file behind.
    EXPECT_EQ(folder.names(), (Names{"a.bin", "b.bin", "out"}));
}

TEST_F(ImageRun, AConflictNamesTheInputThatGaveTheByteFirst) {
    const Outcome outcome =
        run({binary("a.bin", 16, 0), binary("b.bin", 16, 0x100, 2), binary("c.bin", 16, 0x108, 3)});
    EXPECT_EQ(outcome.kind, OutcomeKind::DataConflict);
    // b.bin covers 0x100 to 0x10F and c.bin 0x108 to 0x117, so they first meet at 0x108, which is
    // b[8] and c[0]. The seeds must make those two bytes differ, or the conflict would be reported
    // at a later address.
    const Bytes b = testing::random_bytes(16, 2);
    const Bytes c = testing::random_bytes(16, 3);
    char expected[120];
    std::snprintf(expected, sizeof expected,
                  "c.bin gives 0x00000108 the value %02X, but b.bin gave it %02X", c[0], b[8]);
    EXPECT_EQ(outcome.reason, expected);
    EXPECT_EQ(read_file(folder / "out"), kOldOutput);
}

// Every byte is held to the address space, not only a block's first.
TEST_F(ImageRun, AnOffsetThatMovesTheLastBytesPast4GiBIsRefused) {
    ImageSteps steps;
    // The block moves to 0xFFFFFF00 + 0xF0 = 0xFFFFFFF0. Its first 16 bytes still fit below 4 GiB
    // and its last 16 do not, so a check of the start address alone would let it through.
    steps.offset = 0xF0;
    const Outcome outcome = run({binary("a.bin", 0x20, 0xFFFFFF00)}, OutputFormat::Ihex, steps);
    EXPECT_EQ(outcome.kind, OutcomeKind::ImageRefused);
    EXPECT_NE(outcome.reason.find("past 4 GiB"), std::string::npos) << outcome.reason;
    EXPECT_EQ(read_file(folder / "out"), kOldOutput);
}

// A value written into the image is true of the bytes written, or the run is refused naming
// both steps.
TEST_F(ImageRun, AValueThatWouldUndoAnotherIsRefused) {
    // One set of steps that cannot all hold at once, with the part of the reason that must name
    // both sides.
    struct Case {
        const char* name;
        std::vector<ChecksumStep> checksums;
        std::optional<LpcStep> lpc;
        const char* reason;
    };
    // The LPC word goes to 0x1C. In the first case that is inside the summed range 0x00 to 0x3F;
    // in the second the range starts at 0x40, so the clash is only over where the sum is stored.
    // In the third, the CRC-16 written at 0x10 would change bytes that the CRC-32 before it has
    // already covered.
    const Case cases[] = {
        {"LPC word inside a checksum's range",
         {{ChecksumKind::Crc32, {0x00, 0x3F}, 0x80}},
         LpcStep{LpcFamily::CortexM, std::nullopt},
         "the LPC word at 0x0000001C lies in the range 0x00000000 to 0x0000003F of the CRC-32 at "
         "0x00000080"},
        {"LPC word over a checksum",
         {{ChecksumKind::Sum, {0x40, 0x7F}, 0x1C}},
         LpcStep{LpcFamily::CortexM, std::nullopt},
         "the LPC word at 0x0000001C would overwrite the sum stored at 0x0000001C"},
        {"checksum inside an earlier checksum's range",
         {{ChecksumKind::Crc32, {0x00, 0x3F}, 0x80}, {ChecksumKind::Crc16, {0x40, 0x7F}, 0x10}},
         std::nullopt,
         "the CRC-16 at 0x00000010 lies in the range 0x00000000 to 0x0000003F of the CRC-32 at "
         "0x00000080"},
    };
    for (const Case& c : cases) {
        ImageSteps steps;
        steps.checksums = c.checksums;
        steps.lpc = c.lpc;
        // The 0x100 bytes of input cover every range and storage address in the table, so no case
        // can be refused for lack of data.
        const Outcome outcome = run({binary("a.bin", 0x100, 0)}, OutputFormat::Ihex, steps);
        EXPECT_EQ(outcome.kind, OutcomeKind::ImageRefused) << c.name;
        EXPECT_NE(outcome.reason.find(c.reason), std::string::npos)
            << c.name << ": " << outcome.reason;
        EXPECT_EQ(read_file(folder / "out"), kOldOutput) << c.name;
    }
}

#ifndef _WIN32
// Each input is closed once read: a merge is not held to the number of files open at once.
TEST_F(ImageRun, MergesMoreInputsThanFilesMayBeOpen) {
    // The 80 inputs sit end to end, 4 bytes each at i * 4, so they cannot conflict. They are
    // written before the limit drops.
    std::vector<RunInput> inputs;
    for (std::uint32_t i = 0; i < 80; ++i)
        inputs.push_back(binary("in" + std::to_string(i), 4, i * 4, i));
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    // Only the soft limit goes down. The hard limit stays as it was, which is what lets the
    // process raise the soft one again.
    low.rlim_cur = 40;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // The limit is restored before the outcome is checked, so a failure here does not starve later
    // tests of files.
    const Outcome outcome = run(inputs);
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_TRUE(outcome.ok()) << outcome.text() << ": " << outcome.reason;
}

// A raw binary input too large for the address space is refused before any of it is copied.
TEST_F(ImageRun, AReportOfATooLargeBinaryIsRefusedAtOnce) {
    {
        std::FILE* file = std::fopen((folder / "big.bin").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    // resize_file needs an existing file, hence the empty one above. The 64-bit operand matters,
    // as 5 << 30 = 5368709120 overflows a 32-bit int. Where the file system supports holes, the
    // file takes up almost no disk space.
    stdfs::resize_file(folder / "big.bin", (std::uint64_t{5} << 30));
    // The test needs a report only so that the run has somewhere to go other than an output file;
    // what it would be told is ignored.
    struct Nothing : RunReport {
        void read_as(InputFormat) override {}
        void range(const RangeSummary&) override {}
        void finish(const ImageSummary&, std::optional<std::uint32_t>) override {}
    } nothing;
    ConversionRequest request;
    // Neither a format nor an address is given, so the run has to settle on raw binary by itself.
    request.inputs.push_back({folder / "big.bin", false, std::nullopt, std::nullopt, {}});
    request.output.report = &nothing;
    const Outcome outcome = convert(request);
    EXPECT_EQ(outcome.kind, OutcomeKind::InputTooLarge);
    EXPECT_EQ(outcome.reason, "5368709120 bytes do not fit in the 4 GiB of 32-bit addresses");
}
#endif

// The texts that name the output's kind name its own format.
TEST(OutcomeText, NamesTheOutputsFormat) {
    EXPECT_EQ(outcome_text(OutcomeKind::InputTooLarge, OutputFormat::Srec),
              "ARQUIVO GRANDE DEMAIS PARA .SREC");
    EXPECT_EQ(outcome_text(OutcomeKind::CreateFailed, OutputFormat::Binary),
              "NAO FOI POSSIVEL CRIAR O ARQUIVO .BIN");
    // With the format left out, the text is the one for .HEX.
    EXPECT_EQ(outcome_text(OutcomeKind::Converted), "ARQUIVO CONVERTIDO PARA .HEX");
}

// The ending counts only after a dot: "hex" alone matches nothing. An .elf name gives no format
// either; ELF is recognized by its content.
TEST(Recognition, ByNameInAnyCase) {
    const std::pair<const char*, std::optional<InputFormat>> cases[] = {
        {"a.hex", InputFormat::Ihex},   {"a.IHX", InputFormat::Ihex}, {"a.ihex", InputFormat::Ihex},
        {"a.srec", InputFormat::Srec},  {"a.s19", InputFormat::Srec}, {"a.S28", InputFormat::Srec},
        {"a.s37", InputFormat::Srec},   {"a.mot", InputFormat::Srec}, {"a.sx", InputFormat::Srec},
        {"a.s1", InputFormat::Srec},    {"a.s2", InputFormat::Srec},  {"a.s3", InputFormat::Srec},
        {"a.bin", InputFormat::Binary}, {"a.elf", std::nullopt},      {"a.txt", std::nullopt},
        {"hex", std::nullopt},
    };
    for (const auto& [name, format] : cases)
        EXPECT_EQ(format_by_name(name), format) << name;
}

// By the first bytes: a magic number; else, in a text, its first record line, however the rest
// of the text reads (the reader then names its bad line); else raw binary, saying why.
TEST(Recognition, ByContent) {
    const std::string hex = testing::hex_line(0, 0, {1, 2}) + testing::kHexEnd;
    const std::string srec = "S00600004844521B\r\nS1050000010268\r\n";
    // The literal is split because a hex escape takes in every hex digit that follows: "\x7FELF"
    // would read the E as part of the number.
    const std::string elf =
        "\x7F"
        "ELF\x01\x01\x01";
    // The size is passed along because a string built from the pointer alone would end at the
    // first zero byte.
    const auto binary = [](const char* text, std::size_t size) { return std::string(text, size); };
    struct Case {
        std::string text;
        std::optional<InputFormat> format;
        FormatReason reason;
    };
    // Blank lines and a UTF-8 byte order mark are skipped, then the first line decides: ":0G"
    // passes on its colon and one hex digit, while ":" alone and "@q" do not. "hello" ahead of
    // good records hides them, and a lower-case "s1" is no record. Control bytes such as 0x00,
    // 0x01 or 0x7F make the data NotText even after a start like "S0".
    const Case cases[] = {
        {hex, InputFormat::Ihex, FormatReason::Content},
        {"\n \t\r\n" + hex, InputFormat::Ihex, FormatReason::Content},
        {"\xEF\xBB\xBF" + hex, InputFormat::Ihex, FormatReason::Content},
        {hex + "garbage\r\n", InputFormat::Ihex, FormatReason::Content},
        {":0G", InputFormat::Ihex, FormatReason::Content},
        {srec, InputFormat::Srec, FormatReason::Content},
        {"S9030000FC\n", InputFormat::Srec, FormatReason::Content},
        {"S10G\n", InputFormat::Srec, FormatReason::Content},
        {"@1000\n01 02\nq\n", InputFormat::TiTxt, FormatReason::Content},
        {"\r\n@f\n0G\n", InputFormat::TiTxt, FormatReason::Content},
        {elf, InputFormat::Elf, FormatReason::Content},
        {":", std::nullopt, FormatReason::NoRecord},
        {"", std::nullopt, FormatReason::NoRecord},
        {"\n\n", std::nullopt, FormatReason::NoRecord},
        {"hello\n" + hex, std::nullopt, FormatReason::NoRecord},
        {"s1050000010268\n", std::nullopt, FormatReason::NoRecord},
        {"@q\n", std::nullopt, FormatReason::NoRecord},
        {binary("\x00\x01\x02", 3), std::nullopt, FormatReason::NotText},
        {binary(":10\x00\xFF", 5), std::nullopt, FormatReason::NotText},
        {binary("S0\x01\x02", 4), std::nullopt, FormatReason::NotText},
        {binary("@0\x7F", 3), std::nullopt, FormatReason::NotText},
    };
    for (const auto& c : cases) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.text.data());
        // No case expects Given, so a call that left the reason unset would fail every one of
        // them.
        FormatReason reason = FormatReason::Given;
        EXPECT_EQ(format_by_content(bytes, c.text.size(), reason), c.format) << c.text;
        EXPECT_EQ(reason, c.reason) << c.text;
    }
}

}  // namespace
}  // namespace kovalde
