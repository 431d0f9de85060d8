// The encoder writing several runs of bytes at addresses apart, as ELF segments need, and a start
// address record.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/formats/hex_encoder.h"
#include "core/formats/hex_reader.h"
#include "tests/support/hex_lines.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::Bytes;
using testing::lines_of;

// Writes separate runs of bytes as Intel HEX through one encoder, then checks the text by reading
// it back or against exact lines. encode_runs moves the encoder to each run, encodes it and
// finishes once, joining what the calls write. read_back feeds that text to the reader, which
// fills an Image, so the round trip compares bytes by address however the records divide them. The
// later tests compare the text itself, because a needless address record or a split record would
// still read back alike.
struct ByteRun {
    std::uint32_t address;
    Bytes bytes;
};

// Encodes the runs one after the other, each into a buffer of exactly the room asked for.
std::string encode_runs(const std::vector<ByteRun>& runs, unsigned record_size,
                        std::optional<std::uint32_t> start = std::nullopt) {
    // The encoder starts at the first run's address, so the first move_to has no distance to
    // cover. With no runs there is no runs[0] to read, and it starts at 0.
    HexEncoder encoder({record_size, runs.empty() ? 0 : runs[0].address});
    if (start)
        encoder.set_start_address(*start);
    std::string text;
    for (const auto& run : runs) {
        std::vector<char> out(encoder.max_finish_size());
        text.append(out.data(), encoder.move_to(run.address, out.data()));
        out.resize(encoder.max_text_size(run.bytes.size()));
        text.append(out.data(), encoder.encode(run.bytes.data(), run.bytes.size(), out.data()));
    }
    // finish also writes the start address record, if one was set, so it comes once, after the
    // last run. With no runs the whole text comes from here.
    std::vector<char> out(encoder.max_finish_size());
    text.append(out.data(), encoder.finish(out.data()));
    return text;
}

// Holds each byte under its own address, so an address given twice fails the test even if both
// values are equal.
struct Image : DataSink {
    void data(std::uint64_t, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i)
            EXPECT_TRUE(bytes_at.emplace(address + static_cast<std::uint32_t>(i), bytes[i]).second)
                << "address " << address + i << " given twice";
    }
    void start_address(std::uint64_t, const StartAddress& found) override { start = found; }
    std::map<std::uint32_t, std::uint8_t> bytes_at;
    std::optional<StartAddress> start;
};

Image read_back(const std::string& text) {
    Image image;
    // The reader reports into image, which must therefore outlive the calls to feed and finish. A
    // text with no end record makes the reader throw.
    HexReader reader(image);
    reader.feed(text.data(), text.size());
    reader.finish();
    return image;
}

TEST(HexEncoderRuns, EachRunReadsBackAtItsAddress) {
    const std::vector<ByteRun> runs = {
        {0x0000FFF0, testing::random_bytes(40, 1)},  // across the first 64 KiB boundary
        {0x08000000, testing::random_bytes(100, 2)},
        {0x00001000, testing::random_bytes(10, 3)},  // back below
        {0x00001020, testing::random_bytes(7, 4)},
        {0xFFFFFFF0, testing::random_bytes(16, 5)},  // the top of the address space
    };
    // 1 and 255 are the smallest and largest record sizes the encoder accepts.
    for (const unsigned record_size : {1u, 16u, 32u, 255u}) {
        const std::string text = encode_runs(runs, record_size, 0x08000101);
        const Image image = read_back(text);
        std::map<std::uint32_t, std::uint8_t> expected;
        for (const auto& run : runs)
            for (std::size_t i = 0; i < run.bytes.size(); ++i)
                expected[run.address + static_cast<std::uint32_t>(i)] = run.bytes[i];
        EXPECT_EQ(image.bytes_at, expected) << "records of " << record_size;
        ASSERT_TRUE(image.start);
        EXPECT_EQ(image.start->value, 0x08000101u);
        EXPECT_FALSE(image.start->segmented);

        const auto lines = lines_of(text);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], ":0400000508000101ED");
        EXPECT_EQ(lines.back(), ":00000001FF");
    }
}

// An address record comes before the first record above 64 KiB and wherever the upper 16 bits
// change, and nowhere else.
TEST(HexEncoderRuns, AddressRecordsWhereTheUpperBitsChange) {
    const std::string text = encode_runs(
        {{0x08000000, Bytes(4, 1)}, {0x08000100, Bytes(4, 2)}, {0x0010, Bytes(2, 3)}}, 32);
    const auto line = [](std::uint8_t type, std::uint16_t address, const Bytes& data) {
        const std::string text = testing::hex_line(type, address, data);
        return text.substr(0, text.size() - 2);
    };
    EXPECT_EQ(lines_of(text), (std::vector<std::string>{
                                  line(4, 0, {0x08, 0x00}),
                                  line(0, 0x0000, {1, 1, 1, 1}),
                                  line(0, 0x0100, {2, 2, 2, 2}),
                                  line(4, 0, {0x00, 0x00}),
                                  line(0, 0x0010, {3, 3}),
                                  ":00000001FF",
                              }));
}

// Moving to where the bytes would go on anyway leaves the text exactly as one run gives it.
TEST(HexEncoderRuns, MovingToTheNextAddressChangesNothing) {
    const Bytes bytes = testing::random_bytes(70000, 9);
    const std::string whole = encode_hex(bytes.data(), bytes.size(), {32, 0xFFF0});
    // The pieces join without a gap: 0xFFF0 + 5 = 0xFFF5, and 0xFFF0 + 1000 = 0x103D8. The first
    // cut falls inside the 16-byte record that ends at 0xFFFF, so the encoder must carry those 5
    // bytes over move_to instead of closing a short record.
    const std::vector<ByteRun> pieces = {{0xFFF0, Bytes(bytes.begin(), bytes.begin() + 5)},
                                         {0xFFF5, Bytes(bytes.begin() + 5, bytes.begin() + 1000)},
                                         {0x103D8, Bytes(bytes.begin() + 1000, bytes.end())}};
    EXPECT_EQ(encode_runs(pieces, 32), whole);
}

TEST(HexEncoderRuns, AStartAddressAloneIsAValidText) {
    const std::string text = encode_runs({}, 32, 0x12345678);
    // The checksum brings the sum of the record's bytes to 0 modulo 256: 04 + 05 + 12 + 34 + 56 +
    // 78 is 0x11D, and 0x1D + 0xE3 = 0x100.
    EXPECT_EQ(text, ":0400000512345678E3\r\n:00000001FF\r\n");
}

}  // namespace
}  // namespace kovalde
