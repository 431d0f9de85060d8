// The conversion run with ELF and Intel HEX inputs and binary output, in-process, where a fault
// is easy to bring about at a chosen point: an input rewritten in place, same size, after the
// output was written and before it is committed.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/conversion.h"
#include "core/file_adapters.h"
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
        result.input_format = GetParam().input;
        result.output_format = GetParam().output;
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

INSTANTIATE_TEST_SUITE_P(Cases, FormatRun,
                         ::testing::Values(FormatCase{"elf_to_hex", InputFormat::Elf,
                                                      OutputFormat::Ihex, elf_file(), "in.hex"},
                                           FormatCase{"elf_to_binary", InputFormat::Elf,
                                                      OutputFormat::Binary, elf_file(), "in.bin"},
                                           FormatCase{"hex_to_binary", InputFormat::Ihex,
                                                      OutputFormat::Binary, hex_file(), "in.bin"}),
                         [](const auto& info) { return testing::case_name(info.param.name); });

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
