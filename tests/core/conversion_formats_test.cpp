// The conversion run with ELF and Intel HEX inputs and binary output, in-process, where a fault
// is easy to bring about at a chosen point: an input rewritten in place, same size, after the
// output was written and before it is committed.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/formats/hex_reader.h"
#include "core/formats/srec_reader.h"
#include "core/run/conversion.h"
#include "tests/support/conversions.h"
#include "core/run/conversion_failure.h"
#include "core/run/conversion_input.h"
#include "core/run/file_adapters.h"
#include "core/run/pipeline.h"
#include "tests/support/case_name.h"
#include "tests/support/elf_builder.h"
#include "tests/support/hex_lines.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::Bytes;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;
using Names = std::vector<std::string>;

std::string elf_file() {
    testing::ElfSpec spec;
    spec.entry = 0x08000000;
    spec.segments = {{0x100, 0x08000000, 0x300}, {0x400, 0x08001000, 0x100}};
    const Bytes bytes = testing::build_elf(spec, 0x600);
    return std::string(bytes.begin(), bytes.end());
}

// The same segments, the one at the higher address placed first in the file.
std::string elf_file_out_of_order() {
    testing::ElfSpec spec;
    spec.entry = 0x08000000;
    spec.segments = {{0x400, 0x08000000, 0x100}, {0x100, 0x08001000, 0x300}};
    const Bytes bytes = testing::build_elf(spec, 0x600);
    return std::string(bytes.begin(), bytes.end());
}

std::string hex_file() {
    return testing::hex_line(0, 0x10, {1, 2, 3}) + testing::hex_line(0, 0x0, {9}) +
           testing::kHexEnd;
}

struct FormatCase {
    const char* name;
    InputFormat input;
    OutputFormat output;
    std::string content;
    std::string output_name;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class FormatRun : public ::testing::TestWithParam<FormatCase> {
  protected:
    ConversionRequest request() const {
        ConversionRequest result;
        return request_of(GetParam().input, GetParam().output);
        return result;
    }
    TempFolder folder;
};

TEST_P(FormatRun, ConvertsBesideTheInputWithTheOutputsExtension) {
    write_file(folder / "in", GetParam().content);
    const auto input = folder / "in";
    const Outcome outcome = convert_file(ConversionInput(input), request());
    EXPECT_TRUE(outcome.ok()) << outcome.text() << ": " << outcome.reason;
    EXPECT_EQ(folder.names(), (Names{"in", GetParam().output_name}));
}

TEST_P(FormatRun, AnInputRewrittenBeforeTheCommitIsAReadErrorAndNothingIsWritten) {
    const std::string content = GetParam().content;
    write_file(folder / "in", content);
    write_file(folder / "out", std::string("old output"));
    const auto input = folder / "in";
    // Same size, one byte changed, after the output was written: only the content shows it.
    std::string changed = content;
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x20);
    const Outcome outcome = convert_file(ConversionInput(input), folder / "out", request(),
                                         [&](std::uint64_t) { write_file(input, changed); });
    EXPECT_EQ(outcome.kind, OutcomeKind::ReadFailed);
    EXPECT_EQ(outcome.reason, "the file changed while it was being read");
    EXPECT_EQ(read_file(folder / "out"), "old output");
    EXPECT_EQ(folder.names(), (Names{"in", "out"}));
}

// Something thrown that the run never expected, mid-run, after the output was written: an outcome
// with its text when it is a standard exception, passed on otherwise; either way nothing is left.
TEST_P(FormatRun, AnErrorThatNoOneExpectedEndsTheRunAndLeavesNothing) {
    write_file(folder / "in", GetParam().content);
    write_file(folder / "out", std::string("old output"));
    const auto input = folder / "in";
    const Outcome outcome = convert_file(ConversionInput(input), folder / "out", request(),
                                         [](std::uint64_t) { throw std::invalid_argument("odd"); });
    EXPECT_EQ(outcome.kind, OutcomeKind::WriteFailed);
    EXPECT_EQ(outcome.reason, "odd");
    EXPECT_EQ(read_file(folder / "out"), "old output");
    EXPECT_EQ(folder.names(), (Names{"in", "out"}));

    struct NotAnException {};
    EXPECT_THROW(convert_file(ConversionInput(input), folder / "out", request(),
                              [](std::uint64_t) { throw NotAnException{}; }),
                 NotAnException);
    EXPECT_EQ(read_file(folder / "out"), "old output");
    EXPECT_EQ(folder.names(), (Names{"in", "out"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatRun,
    ::testing::Values(
        FormatCase{"elf_to_hex", InputFormat::Elf, OutputFormat::Ihex, elf_file(), "in.hex"},
        FormatCase{"elf_to_binary", InputFormat::Elf, OutputFormat::Binary, elf_file(), "in.bin"},
        FormatCase{"elf_out_of_file_order_to_hex", InputFormat::Elf, OutputFormat::Ihex,
                   elf_file_out_of_order(), "in.hex"},
        FormatCase{"hex_to_binary", InputFormat::Ihex, OutputFormat::Binary, hex_file(), "in.bin"},
        FormatCase{"binary_to_hex", InputFormat::Binary, OutputFormat::Ihex,
                   std::string(70000, 'b'), "in.hex"}),
    [](const auto& info) { return testing::case_name(info.param.name); });

// The start address that a text output holds, read back by our own reader.
std::optional<std::uint32_t> written_start(const std::string& text, OutputFormat format) {
    struct Start : DataSink {
        void data(std::uint64_t, std::uint32_t, const std::uint8_t*, std::size_t) override {}
        void start_address(std::uint64_t, const StartAddress& found) override {
            start = found.linear();
        }
        std::optional<std::uint32_t> start;
    } start;
    if (format == OutputFormat::Srec) {
        SrecReader reader(start);
        reader.feed(text.data(), text.size());
        reader.finish();
    } else {
        HexReader reader(start);
        reader.feed(text.data(), text.size());
        reader.finish();
    }
    return start.start;
}

// A text as its first reading judges it for the output it becomes: the outcome, its notes, and the
// start address written.
struct TextCase {
    const char* name;
    InputFormat input;
    OutputFormat output;
    std::string text;
    std::optional<std::uint32_t> start_option;  // --start
    OutcomeKind kind;
    std::string reason;
    std::vector<OutcomeNote> notes;
    // What a text output holds, when it is written (an S-record output's termination record holds
    // 0 for none).
    std::optional<std::uint32_t> start;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class TextRun : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextRun, GivesTheOutcomeNotesAndStartAddress) {
    const TextCase& c = GetParam();
    TempFolder folder;
    write_file(folder / "in", c.text);
    ConversionRequest request = request_of(c.input, c.output);
    request.output.start = c.start_option;
    const Outcome outcome = convert_file(ConversionInput(folder / "in"), folder / "out", request);
    EXPECT_EQ(outcome.kind, c.kind) << outcome.text() << ": " << outcome.reason;
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(outcome.notes, c.notes);
    if (!outcome.ok()) {
        EXPECT_EQ(folder.names(), (Names{"in"}));
    } else if (c.output != OutputFormat::Binary) {
        EXPECT_EQ(written_start(read_file(folder / "out"), c.output), c.start);
    }
}

using testing::hex_line;
using testing::kHexEnd;
using testing::srec_line;

// Two start segment address records, as the bootloader-and-sketch HEX of an Arduino M0 holds:
// the sketch's, then the bootloader's.
const std::string kTwoStarts = hex_line(0, 0x2000, {1, 2}) + hex_line(3, 0, {0, 0, 0x21, 0x23}) +
                               hex_line(0, 0x0000, {3, 4}) + hex_line(3, 0, {0, 0, 0x04, 0x56}) +
                               kHexEnd;
// Two termination records, data between them.
const std::string kTwoEnds = srec_line('1', 0x100, {1}) + srec_line('9', 0x200) +
                             srec_line('1', 0x101, {2}) + srec_line('9', 0x100);

INSTANTIATE_TEST_SUITE_P(
    Cases, TextRun,
    ::testing::Values(
        TextCase{"hex_start_records_that_differ_to_srec",
                 InputFormat::Ihex,
                 OutputFormat::Srec,
                 kTwoStarts,
                 std::nullopt,
                 OutcomeKind::InvalidHex,
                 "line 4: start address 0x00000456 (CS:IP 0000:0456) differs from 0x00002123 "
                 "(CS:IP 0000:2123) on line 2; --start ADDR chooses the one to write",
                 {},
                 std::nullopt},
        // A binary image holds no start address; srec_cat and objcopy convert it too.
        TextCase{"hex_start_records_that_differ_to_binary",
                 InputFormat::Ihex,
                 OutputFormat::Binary,
                 kTwoStarts,
                 std::nullopt,
                 OutcomeKind::Converted,
                 "",
                 {OutcomeNote::StartDropped},
                 std::nullopt},
        TextCase{"hex_start_records_that_differ_to_srec_with_start",
                 InputFormat::Ihex,
                 OutputFormat::Srec,
                 kTwoStarts,
                 0x2123,
                 OutcomeKind::Converted,
                 "",
                 {},
                 0x2123},
        // The same address in a segment record and a linear one is one start address.
        TextCase{"hex_start_records_alike",
                 InputFormat::Ihex,
                 OutputFormat::Srec,
                 hex_line(0, 0, {1}) + hex_line(3, 0, {0x01, 0x00, 0x00, 0x23}) +
                     hex_line(5, 0, {0, 0, 0x10, 0x23}) + kHexEnd,
                 std::nullopt,
                 OutcomeKind::Converted,
                 "",
                 {},
                 0x1023},
        TextCase{"srec_termination_records_that_differ_to_hex",
                 InputFormat::Srec,
                 OutputFormat::Ihex,
                 kTwoEnds,
                 std::nullopt,
                 OutcomeKind::InvalidSrec,
                 "line 4: start address 0x00000100 differs from 0x00000200 on line 2; --start "
                 "ADDR chooses the one to write",
                 {OutcomeNote::DataAfterEnd},
                 std::nullopt},
        TextCase{"srec_termination_records_that_differ_to_binary",
                 InputFormat::Srec,
                 OutputFormat::Binary,
                 kTwoEnds,
                 std::nullopt,
                 OutcomeKind::Converted,
                 "",
                 {OutcomeNote::DataAfterEnd, OutcomeNote::StartDropped},
                 std::nullopt},
        // Data given twice is compared where the output is text as where it is binary: first
        // read, with the lines of both.
        TextCase{"hex_data_given_twice_that_differs_to_srec",
                 InputFormat::Ihex,
                 OutputFormat::Srec,
                 hex_line(0, 0x0100, {0x11, 0x22}) + hex_line(0, 0x0200, {1}) +
                     hex_line(0, 0x00FF, {0, 0x11, 0x5A}) + kHexEnd,
                 std::nullopt,
                 OutcomeKind::InvalidHex,
                 "line 3: data at 0x00000101 is 5A, but line 1 gave it 22",
                 {},
                 std::nullopt},
        TextCase{"srec_data_given_twice_that_differs_to_hex",
                 InputFormat::Srec,
                 OutputFormat::Ihex,
                 srec_line('3', 0x08000000, {1, 2, 3, 4}) + srec_line('3', 0x08000100, {5}) +
                     srec_line('3', 0x08000002, {3, 9}) + srec_line('7', 0),
                 std::nullopt,
                 OutcomeKind::InvalidSrec,
                 "line 3: data at 0x08000003 is 09, but line 1 gave it 04",
                 {},
                 std::nullopt},
        TextCase{"hex_data_given_twice_alike_to_srec",
                 InputFormat::Ihex,
                 OutputFormat::Srec,
                 hex_line(0, 0x0100, {1, 2, 3, 4}) + hex_line(0, 0x0102, {3, 4, 5}) +
                     hex_line(0, 0x0100, {1}) + kHexEnd,
                 std::nullopt,
                 OutcomeKind::Converted,
                 "",
                 {},
                 0},
        // A boot loader after the application: out of order, nothing given twice.
        TextCase{"hex_boot_loader_after_the_application_to_srec",
                 InputFormat::Ihex,
                 OutputFormat::Srec,
                 kTwoStarts,
                 0x2123,
                 OutcomeKind::Converted,
                 "",
                 {},
                 0x2123},
        // A termination record of 0 gives the start address 0, as srec_cat and objcopy read it.
        TextCase{"srec_termination_records_of_0_and_another",
                 InputFormat::Srec,
                 OutputFormat::Ihex,
                 srec_line('1', 0x100, {1}) + srec_line('9', 0) + srec_line('1', 0x101, {2}) +
                     srec_line('9', 0x101),
                 std::nullopt,
                 OutcomeKind::InvalidSrec,
                 "line 4: start address 0x00000101 differs from 0x00000000 on line 2; --start "
                 "ADDR chooses the one to write",
                 {OutcomeNote::DataAfterEnd},
                 std::nullopt},
        TextCase{"srec_termination_record_of_0",
                 InputFormat::Srec,
                 OutputFormat::Ihex,
                 srec_line('1', 0x100, {1}) + srec_line('9', 0),
                 std::nullopt,
                 OutcomeKind::Converted,
                 "",
                 {},
                 0},
        // An old-style end record's address is the start address where no start record gives
        // one; beside one that differs, a note says it was not taken.
        TextCase{"hex_end_record_address",
                 InputFormat::Ihex,
                 OutputFormat::Srec,
                 hex_line(0, 0x10, {0x41}) + ":00FF0F01F1\n",
                 std::nullopt,
                 OutcomeKind::Converted,
                 "",
                 {},
                 0xFF0F},
        TextCase{"hex_end_record_address_beside_a_start_record",
                 InputFormat::Ihex,
                 OutputFormat::Srec,
                 hex_line(0, 0x10, {0x41}) + hex_line(5, 0, {0, 0, 0x12, 0x34}) + ":00FF0F01F1\n",
                 std::nullopt,
                 OutcomeKind::Converted,
                 "",
                 {OutcomeNote::EndAddressUnused},
                 0x1234},
        // After an extended address record srec_cat takes no start address from it and objcopy
        // takes it: a text output needs --start, a binary one holds none anyway.
        TextCase{"hex_end_record_address_after_an_extended_record",
                 InputFormat::Ihex,
                 OutputFormat::Ihex,
                 hex_line(4, 0, {0, 0}) + hex_line(0, 0x10, {0x41}) + ":00FF0F01F1\n",
                 std::nullopt,
                 OutcomeKind::InvalidHex,
                 "line 3: end record address FF0F follows an extended address record, where "
                 "readers disagree on whether it is the start address; --start ADDR gives one",
                 {},
                 std::nullopt},
        TextCase{"hex_end_record_address_after_an_extended_record_with_start",
                 InputFormat::Ihex,
                 OutputFormat::Ihex,
                 hex_line(4, 0, {0, 0}) + hex_line(0, 0x10, {0x41}) + ":00FF0F01F1\n",
                 0x100,
                 OutcomeKind::Converted,
                 "",
                 {},
                 0x100},
        TextCase{"hex_end_record_address_after_an_extended_record_to_binary",
                 InputFormat::Ihex,
                 OutputFormat::Binary,
                 hex_line(2, 0, {0x10, 0}) + hex_line(0, 0x10, {0x41}) + ":00FF0F01F1\n",
                 std::nullopt,
                 OutcomeKind::Converted,
                 "",
                 {},
                 std::nullopt}),
    [](const auto& info) { return testing::case_name(info.param.name); });

// Segments read in the order of their addresses give the same text wherever they lie in the file.
TEST(ElfRun, SegmentsOutOfFileOrderGiveTheSameData) {
    TempFolder folder;
    write_file(folder / "in.elf", elf_file());
    write_file(folder / "out.elf", elf_file_out_of_order());
    ConversionRequest request = request_of(InputFormat::Elf, OutputFormat::Binary);
    ASSERT_TRUE(convert_file(ConversionInput(folder / "in.elf"), request).ok());
    ASSERT_TRUE(convert_file(ConversionInput(folder / "out.elf"), request).ok());
    const std::string in_order = read_file(folder / "in.bin");
    const std::string out_of_order = read_file(folder / "out.bin");
    ASSERT_EQ(in_order.size(), 0x1100u);
    // The segments' bytes are where the builder put them in each file: compare by position.
    const std::string a = elf_file();
    const std::string b = elf_file_out_of_order();
    EXPECT_EQ(in_order.substr(0, 0x300), a.substr(0x100, 0x300));
    EXPECT_EQ(out_of_order.substr(0, 0x100), b.substr(0x400, 0x100));
    EXPECT_EQ(out_of_order.substr(0x1000, 0x300), b.substr(0x100, 0x300));
}

// The headers are read before the output exists and once more after the segments. A program
// header rewritten in between, before the segments are read, goes unseen by the digest, which is
// taken while the segments are read: only the second reading of the headers finds it.
TEST(ElfRun, HeadersRewrittenAfterTheFirstReadingAreAReadError) {
    for (const auto output : {OutputFormat::Ihex, OutputFormat::Binary}) {
        TempFolder folder;
        const std::string original = elf_file();
        write_file(folder / "in.elf", original);
        RunOutput run_output;
        run_output.format = output;
        Input input = open_input(folder / "in.elf", false);
        std::vector<OutcomeNote> notes;
        const auto reader = make_input_reader(input, InputFormat::Elf, {}, notes);
        const auto plan = plan_output(run_output, reader->survey());

        // Segment 1 moved from 0x08001000 to 0x08002000: the same size and bytes, in place.
        Bytes changed(original.begin(), original.end());
        const std::size_t paddr =
            testing::elf_header_size(false) + testing::program_header_size(false) + 12;
        testing::put_field(changed, paddr, 4, 0x08002000, false);
        write_file(folder / "in.elf", changed);

        fs::TemporaryFile out = fs::TemporaryFile::create_beside(folder / "out", true);
        try {
            const auto writer = plan->open(out.file());
            reader->read(*writer, {});
            writer->finish();
            ADD_FAILURE() << "the moved segment went unseen, output "
                          << (output == OutputFormat::Ihex ? "HEX" : "binary");
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind, OutcomeKind::ReadFailed);
            EXPECT_EQ(failure.reason, "the file changed while it was being read");
        }
    }
}

TEST(FileByteSource, AFileCutShortIsAReadError) {
    TempFolder folder;
    write_file(folder / "in", std::string(100, 'x'));
    fs::File file = fs::File::open_for_reading(folder / "in");
    FileByteSource source(file, 200);
    char buffer[50];
    source.read_at(50, buffer, sizeof buffer);
    EXPECT_THROW(source.read_at(80, buffer, sizeof buffer), InputReadError);
}

}  // namespace
}  // namespace kovalde
