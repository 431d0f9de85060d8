// S-record texts passed between our reader and writer and the tools that firmware developers
// already use: what objcopy and srec_cat write, our reader must read as objcopy reads it; what our
// writer writes, objcopy and srec_cat must read back address by address.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/formats/srec_reader.h"
#include "core/formats/srec_writer.h"
#include "core/formats/hex_number.h"
#include "core/formats/hex_reader.h"
#include "tests/support/conversions.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {
// Named too, so that these helpers stand apart from the S-record writer's tests built beside them.
namespace srec_peers {

using testing::Bytes;
using testing::read_file;
using testing::run_in;
using testing::TempFolder;

using AddressMap = std::map<std::uint32_t, std::uint8_t>;

// What a reader gives, address by address, and its start address: our reading of an S-record file,
// or objcopy's and srec_cat's, through the Intel HEX they make of it.
struct ReadData : DataSink {
    void data(std::uint64_t, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i)
            at[address + static_cast<std::uint32_t>(i)] = bytes[i];
    }
    void start_address(std::uint64_t, const StartAddress& found) override {
        start = found.linear();
    }
    AddressMap at;
    std::optional<std::uint32_t> start;
};

ReadData read_srec(const std::string& text) {
    ReadData data;
    SrecReader reader(data);
    // In blocks of an odd size, as a file is read.
    for (std::size_t at = 0; at < text.size(); at += 1000)
        reader.feed(text.data() + at, std::min<std::size_t>(1000, text.size() - at));
    reader.finish();
    return data;
}

ReadData read_hex(const std::string& text) {
    ReadData data;
    HexReader reader(data);
    reader.feed(text.data(), text.size());
    reader.finish();
    return data;
}

ReadData objcopy_reading(const TempFolder& folder, const std::string& name) {
    if (!run_in(folder, "objcopy -I srec -O ihex " + name + " objcopy.hex")) {
        ADD_FAILURE() << "objcopy refused " << name << ":\n" << read_file(folder / "log");
        return {};
    }
    return read_hex(read_file(folder / "objcopy.hex"));
}

// The first address at which two maps differ, for a failure to show.
std::string first_difference(const AddressMap& ours, const AddressMap& theirs) {
    auto a = ours.begin();
    auto b = theirs.begin();
    for (; a != ours.end() && b != theirs.end(); ++a, ++b) {
        if (a->first != b->first || a->second != b->second)
            return "ours " + hex_number(a->first, 8) + "=" + hex_number(a->second, 2) +
                   ", theirs " + hex_number(b->first, 8) + "=" + hex_number(b->second, 2);
    }
    return "sizes " + std::to_string(ours.size()) + " and " + std::to_string(theirs.size());
}

// An S-record file that a peer tool makes in the folder as in.srec, from in.bin (70000 random
// bytes) and more.bin (3000).
struct PeerSrecCase {
    const char* name;
    const char* command;
};

void PrintTo(const PeerSrecCase& c, std::ostream* os) {
    *os << c.name << ": " << c.command;
}

class PeerSrec : public ::testing::TestWithParam<PeerSrecCase> {};

TEST_P(PeerSrec, ReadsAsObjcopyReadsIt) {
    TempFolder folder;
    testing::write_file(folder / "in.bin", testing::random_bytes(70000, 1));
    testing::write_file(folder / "more.bin", testing::random_bytes(3000, 2));
    ASSERT_TRUE(run_in(folder, GetParam().command));
    const ReadData ours = read_srec(read_file(folder / "in.srec"));
    const ReadData theirs = objcopy_reading(folder, "in.srec");
    ASSERT_FALSE(theirs.at.empty());
    EXPECT_TRUE(ours.at == theirs.at) << first_difference(ours.at, theirs.at);
    // objcopy holds no start address apart from 0: a termination record with 0 is none to it.
    EXPECT_EQ(ours.start.value_or(0), theirs.start.value_or(0));
}

INSTANTIATE_TEST_SUITE_P(
    SrecInput, PeerSrec,
    ::testing::Values(
        PeerSrecCase{"objcopy_s1", "objcopy -I binary -O srec more.bin in.srec"},
        PeerSrecCase{"objcopy_s2_across_64k", "objcopy -I binary -O srec in.bin in.srec"},
        PeerSrecCase{"objcopy_s3_at_0800FFF0",
                     "objcopy -I binary -O srec --change-addresses 0x0800FFF0 in.bin in.srec"},
        PeerSrecCase{"objcopy_across_16M",
                     "objcopy -I binary -O srec --change-addresses 0xFFFFF0 in.bin in.srec"},
        PeerSrecCase{"objcopy_longest_records_forced_s3",
                     "objcopy -I binary -O srec --srec-len=255 --srec-forceS3 in.bin in.srec"},
        PeerSrecCase{"objcopy_start_address",
                     "objcopy -I binary -O srec --change-addresses 0x08000000 "
                     "--set-start 0x08000101 in.bin in.srec"},
        PeerSrecCase{"srec_cat_lf_count_no_termination",
                     "srec_cat in.bin -binary -offset 0x0800FFF0 -o in.srec -motorola"},
        PeerSrecCase{"srec_cat_s1",
                     "srec_cat more.bin -binary -o in.srec -motorola "
                     "-address-length=2"},
        PeerSrecCase{"srec_cat_s2_across_64k",
                     "srec_cat in.bin -binary -offset 0xFFF0 -o in.srec -motorola "
                     "-address-length=3"},
        PeerSrecCase{"srec_cat_s3_start_address",
                     "srec_cat in.bin -binary -offset 0x08000000 -execution-start-address="
                     "0x08000101 -o in.srec -motorola -address-length=4"},
        PeerSrecCase{"srec_cat_s6_count", "srec_cat in.bin -binary -o in.srec -motorola -obs=1"},
        PeerSrecCase{"srec_cat_two_regions_with_a_gap",
                     "srec_cat in.bin -binary -offset 0x1000 more.bin -binary -offset 0xFFFFF8 "
                     "-o in.srec -motorola -line-length=60"},
        PeerSrecCase{"records_out_of_order",
                     "srec_cat more.bin -binary -offset 0x30000 -o high.srec -motorola && "
                     "srec_cat in.bin -binary -offset 0x100 -o low.srec -motorola && "
                     "grep -v '^S5' high.srec >in.srec && grep -v '^S[05]' low.srec >>in.srec"},
        PeerSrecCase{"lower_case_digits",
                     "objcopy -I binary -O srec in.bin upper.srec && "
                     "sed 's/[A-F]/\\L&/g; s/^s/S/' upper.srec >in.srec"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two files put together, the second after the first's termination record: every record is read,
// and the termination record gives the start address, as srec_cat reads them (objcopy stops at
// the termination record). Converted to Intel HEX, with a note.
TEST(SrecInput, RecordsAfterTheTerminationRecordReadAsSrecCatReadsThem) {
    TempFolder folder;
    testing::write_file(folder / "in.bin", testing::random_bytes(70000, 1));
    testing::write_file(folder / "more.bin", testing::random_bytes(3000, 2));
    ASSERT_TRUE(run_in(folder,
                       "srec_cat in.bin -binary -offset 0x08000000 -execution-start-address="
                       "0x08000101 -o app.srec -motorola && srec_cat more.bin -binary -offset "
                       "0x08020000 -o data.srec -motorola -disable=data-count && "
                       "cat app.srec data.srec >in.srec && grep -q '^S7' app.srec && "
                       "srec_cat in.srec -o srec_cat.hex -intel"));
    const ConversionRequest request = request_of(InputFormat::Srec, OutputFormat::Ihex);
    const Outcome outcome =
        convert_file(ConversionInput(folder / "in.srec"), folder / "ours.hex", request);
    ASSERT_TRUE(outcome.ok()) << outcome.text() << ": " << outcome.reason;
    EXPECT_EQ(outcome.notes, std::vector<OutcomeNote>{OutcomeNote::DataAfterEnd});
    const ReadData ours = read_hex(read_file(folder / "ours.hex"));
    const ReadData theirs = read_hex(read_file(folder / "srec_cat.hex"));
    EXPECT_EQ(ours.at.size(), 73000u);
    EXPECT_TRUE(ours.at == theirs.at) << first_difference(ours.at, theirs.at);
    EXPECT_EQ(ours.start, theirs.start);
    EXPECT_EQ(ours.start, 0x08000101u);
}

// Runs of bytes that our writer writes; objcopy and srec_cat read the file back.
struct DataRun {
    std::uint32_t address;
    std::size_t size;
};

struct WriterCase {
    const char* name;
    std::vector<DataRun> runs;
    unsigned record_size;
    std::optional<std::uint32_t> start;
};

void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.name << ", record size " << c.record_size;
}

class SrecToPeers : public ::testing::TestWithParam<WriterCase> {};

TEST_P(SrecToPeers, ObjcopyAndSrecCatReadBackEveryAddress) {
    const auto& c = GetParam();
    AddressMap expected;
    std::uint32_t highest = 0;
    std::vector<Bytes> runs;
    for (const DataRun& run : c.runs) {
        runs.push_back(testing::random_bytes(run.size, run.address));
        for (std::size_t i = 0; i < run.size; ++i)
            expected[run.address + static_cast<std::uint32_t>(i)] = runs.back()[i];
        highest = std::max(highest, run.address + static_cast<std::uint32_t>(run.size - 1));
    }
    SrecWriterOptions options;
    options.record_size = c.record_size;
    options.header = "out.srec";
    options.start_address = c.start;
    SrecWriter writer(highest, options);
    std::string text;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        // In pieces, as a file is read.
        for (std::size_t at = 0; at < runs[r].size(); at += 4096)
            writer.write(c.runs[r].address + static_cast<std::uint32_t>(at), runs[r].data() + at,
                         std::min<std::size_t>(4096, runs[r].size() - at), text);
    }
    writer.finish(text);

    TempFolder folder;
    testing::write_file(folder / "out.srec", text);
    const ReadData objcopy = objcopy_reading(folder, "out.srec");
    EXPECT_TRUE(objcopy.at == expected) << "objcopy: " << first_difference(objcopy.at, expected);
    EXPECT_EQ(objcopy.start.value_or(0), c.start.value_or(0));

    // srec_cat writes a binary image from the lowest address on, the gaps left as zeros.
    const std::uint32_t lowest = expected.begin()->first;
    ASSERT_TRUE(run_in(folder, "srec_cat out.srec -motorola -offset -0x" + hex_number(lowest) +
                                   " -o srec_cat.bin -binary"));
    const std::string binary = read_file(folder / "srec_cat.bin");
    ASSERT_EQ(binary.size(), highest - lowest + 1u);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < binary.size(); ++i) {
        const auto found = expected.find(lowest + static_cast<std::uint32_t>(i));
        const std::uint8_t byte = found == expected.end() ? 0 : found->second;
        wrong += static_cast<std::uint8_t>(binary[i]) != byte;
    }
    EXPECT_EQ(wrong, 0u) << "srec_cat read bytes other than written";
}

INSTANTIATE_TEST_SUITE_P(
    SrecOutput, SrecToPeers,
    ::testing::Values(
        WriterCase{"one_byte", {{0, 1}}, 16, std::nullopt},
        WriterCase{"to_the_end_of_s1", {{0xFF00, 256}}, 16, std::nullopt},
        WriterCase{"across_64k", {{0, 70000}}, 16, std::nullopt},
        WriterCase{"firmware_at_0800FFF0", {{0x0800FFF0, 70000}}, 32, 0x08000101},
        WriterCase{"across_16M", {{0xFFFFF0, 3000}}, 16, std::nullopt},
        WriterCase{"longest_records_s1", {{0x10, 5000}}, 255, std::nullopt},
        WriterCase{"longest_records_s3", {{0x0800FFF0, 5000}}, 255, std::nullopt},
        WriterCase{"one_byte_records", {{0x100, 600}}, 1, 0x100},
        WriterCase{"two_runs_with_a_gap", {{0x1000, 3000}, {0x40000, 1000}}, 33, std::nullopt},
        WriterCase{"to_the_top_of_4g", {{0xFFFFF000, 4096}}, 16, 0xFFFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace srec_peers
}  // namespace
}  // namespace kovalde
