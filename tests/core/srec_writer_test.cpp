/*
 * Checks the S-record writer against fixed texts, character for character, and by reading its
 * output back through SrecReader into a map of address to byte. The writer is told the highest
 * address before it gets data, since that and the start address settle one address size, and so
 * the record types, for the whole text. write and finish append to the caller's string; finish
 * must come last, as it adds the bytes still kept back, the count and the termination. write_srec
 * makes these calls for one block of data, while tests that split the data or ask for the writer's
 * sizes drive it themselves.
 */
#include "core/formats/srec_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/formats/srec_reader.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::Bytes;

// The data of an S-record text, address by address, its start address and the record types
// of its lines in order ("0 1 1 5 9").
struct SrecData : DataSink {
    void data(std::uint64_t, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        // An address given twice keeps its last byte and one entry, so at.size() counts distinct
        // addresses, not bytes received.
        for (std::size_t i = 0; i < size; ++i)
            at[address + static_cast<std::uint32_t>(i)] = bytes[i];
    }
    void start_address(std::uint64_t, const StartAddress& found) override { start = found.value; }
    std::map<std::uint32_t, std::uint8_t> at;
    // Stays empty unless the reader reports a start address, which keeps "none reported" apart
    // from a start of 0.
    std::optional<std::uint32_t> start;
};

SrecData read_srec(const std::string& text) {
    SrecData data;
    SrecReader reader(data);
    reader.feed(text.data(), text.size());
    reader.finish();
    return data;
}

// The type digits of the lines, one character per line.
std::string types_of(const std::string& text) {
    // The text must end in a line feed: the step past the last one makes `at` equal to
    // text.size(), which ends the loop.
    std::string types;
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1)
        types += text[at + 1];
    return types;
}

// Cuts after each line feed and keeps the CR LF on the line, so that lengths and whole-line
// comparisons cover the line ends too. As in types_of, the last line must end in a line feed.
std::vector<std::string> lines_with_ends(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end + 1 - at));
        at = end + 1;
    }
    return lines;
}

std::string write_srec(std::uint32_t address, const Bytes& data, SrecWriterOptions options = {}) {
    // The highest address is that of the last byte, not one past it: 40 bytes from 0 give 39.
    // Empty data has no last byte, and size() - 1 would wrap, so the address itself stands in.
    SrecWriter writer(
        data.empty() ? address : address + static_cast<std::uint32_t>(data.size() - 1),
        std::move(options));
    std::string out;
    writer.write(address, data.data(), data.size(), out);
    writer.finish(out);
    return out;
}

Bytes counting_bytes(std::size_t size) {
    Bytes bytes(size);
    // As 37 is odd, the bytes run through 256 different values before they repeat, so a swapped or
    // skipped byte shows. The first are 0B, 30, 55, 7A, as in the expected records below.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return bytes;
}

// Lines taken from objcopy 2.x (-I binary -O srec, the file named a.srec, --change-addresses
// for the base), with the count record that objcopy leaves out.
TEST(SrecOutput, WritesTheRecordsObjcopyWritesAndACountRecord) {
    // Forty bytes make records of 16, 16 and 8, hence the count of 3. The count byte 13 is 19: two
    // address bytes, 16 of data and the checksum. The checksum is the complement of the sum's low
    // byte: in S5030003F9, 03 + 00 + 03 is 06, which gives F9.
    SrecWriterOptions options;
    options.header = "a.srec";
    EXPECT_EQ(write_srec(0, counting_bytes(40), options),
              "S0090000612E73726563BA\r\n"
              "S11300000B30557A9FC4E90E33587DA2C7EC1136E4\r\n"
              "S11300105B80A5CAEF14395E83A8CDF2173C6186D4\r\n"
              "S10B0020ABD0F51A3F6489AE70\r\n"
              "S5030003F9\r\n"
              "S9030000FC\r\n");
    options.start_address = 0x123456;
    EXPECT_EQ(write_srec(0x123456, counting_bytes(40), options),
              "S0090000612E73726563BA\r\n"
              "S2141234560B30557A9FC4E90E33587DA2C7EC113647\r\n"
              "S2141234665B80A5CAEF14395E83A8CDF2173C618637\r\n"
              "S20C123476ABD0F51A3F6489AED3\r\n"
              "S5030003F9\r\n"
              "S8041234565F\r\n");
    // Without a start address the termination record carries 0, still in the width that the data
    // needs: eight digits after S705.
    options.start_address.reset();
    EXPECT_EQ(write_srec(0x0800FFF0, counting_bytes(40), options),
              "S0090000612E73726563BA\r\n"
              "S3150800FFF00B30557A9FC4E90E33587DA2C7EC1136EB\r\n"
              "S315080100005B80A5CAEF14395E83A8CDF2173C6186D9\r\n"
              "S30D08010010ABD0F51A3F6489AE75\r\n"
              "S5030003F9\r\n"
              "S70500000000FA\r\n");
}

// finish works without any write before it. The default header is empty, so its record holds just
// a zero address and the checksum.
TEST(SrecOutput, NothingToWriteIsAHeaderACountOfNoneAndATermination) {
    SrecWriter writer(0);
    std::string out;
    writer.finish(out);
    EXPECT_EQ(out, "S0030000FC\r\nS5030000FC\r\nS9030000FC\r\n");
}

// The smallest address size that holds the highest address and the start address.
struct AddressSizeCase {
    // The last address that is written, inclusive.
    std::uint32_t highest;
    std::optional<std::uint32_t> start;
    std::string types;  // of the data records and the termination record
};

void PrintTo(const AddressSizeCase& c, std::ostream* os) {
    *os << "highest " << std::hex << c.highest;
    if (c.start)
        *os << " start " << *c.start;
}

class SrecAddressSize : public ::testing::TestWithParam<AddressSizeCase> {};

TEST_P(SrecAddressSize, IsTheSmallestThatHoldsTheHighestAddress) {
    const auto& c = GetParam();
    SrecWriterOptions options;
    options.start_address = c.start;
    // Gives 21 bytes ending at the highest address, which the default record size splits into 16
    // and 5. For 0x10000 they start at 0xFFEC, so the first record would fit a two-byte address
    // but must still be S2 like the second.
    const std::uint32_t first = c.highest > 20 ? c.highest - 20 : 0;
    const std::string text = write_srec(first, Bytes(c.highest - first + 1, 0x5A), options);
    EXPECT_EQ(types_of(text), "0" + std::string(2, c.types[0]) + "5" + c.types[1]) << text;
    const SrecData back = read_srec(text);
    EXPECT_EQ(back.at.size(), c.highest - first + 1u);
    EXPECT_EQ(back.at.begin()->first, first);
    // A text written without a start address reads back as a start of 0, not as none, because the
    // termination record has an address field in either case.
    EXPECT_EQ(back.start, c.start.value_or(0));
}

// The cases stand on both sides of each change of size. The last three have a start address above
// the data, which alone must widen the data records as well: data up to 0xFFFF with a start of
// 0x08000000 gives S3 and S7.
INSTANTIATE_TEST_SUITE_P(SrecOutput, SrecAddressSize,
                         ::testing::Values(AddressSizeCase{0x14, std::nullopt, "19"},
                                           AddressSizeCase{0xFFFF, std::nullopt, "19"},
                                           AddressSizeCase{0x10000, std::nullopt, "28"},
                                           AddressSizeCase{0xFFFFFF, std::nullopt, "28"},
                                           AddressSizeCase{0x1000000, std::nullopt, "37"},
                                           AddressSizeCase{0xFFFFFFFF, std::nullopt, "37"},
                                           AddressSizeCase{0x14, 0xFFFF, "19"},
                                           AddressSizeCase{0x14, 0x10000, "28"},
                                           AddressSizeCase{0xFFFF, 0x08000000, "37"}));

// A record size beyond what one record holds is cut to that, as objcopy cuts --srec-len.
TEST(SrecOutput, RecordSizesBeyondARecordAreCutToWhatItHolds) {
    struct Case {
        std::uint32_t address;
        std::size_t most;
    };
    // The count byte reaches at most 255 and covers address, data and checksum, so two address
    // bytes leave 255 - 2 - 1 = 252 for data, three leave 251 and four 250.
    for (const Case c : {Case{0, 252}, Case{0x10000, 251}, Case{0x08000000, 250}}) {
        for (unsigned size : {1u, 16u, 249u, 250u, 251u, 252u, 253u, 255u}) {
            SrecWriterOptions options;
            options.record_size = size;
            const Bytes data = testing::random_bytes(1000, size);
            SrecWriter writer(c.address + 999, options);
            EXPECT_EQ(writer.record_size(), std::min<std::size_t>(size, c.most));
            std::string out;
            writer.write(c.address, data.data(), data.size(), out);
            writer.finish(out);
            const auto lines = lines_with_ends(out);
            // Rounded up for a last, shorter record: 1000 bytes at 252 a record make 4. The 3
            // lines added below are the header, the count and the termination.
            const std::size_t records = (1000 + writer.record_size() - 1) / writer.record_size();
            ASSERT_EQ(lines.size(), records + 3) << size;
            // Each line's count byte within 255, the first data record full.
            const std::size_t full = 2 + 2 * (1 + writer.address_size() + writer.record_size() + 1);
            // `full` is the two characters of the type plus two digits for each byte; the 2 added
            // here is CR LF. With two address bytes and 16 of data that is 2 + 2 * 20 = 42, and 44
            // with the line end.
            EXPECT_EQ(lines[1].size(), full + 2) << size;
            const SrecData back = read_srec(out);
            ASSERT_EQ(back.at.size(), data.size()) << size;
            EXPECT_EQ(back.at.begin()->first, c.address);
            std::size_t i = 0;
            // The map runs in address order, so its entries line up with `data`; the size check
            // above keeps the index within it.
            for (const auto& [address, byte] : back.at)
                EXPECT_EQ(byte, data[i++]) << "at " << address;
        }
    }
}

// Bytes given in pieces of any size make the same text as given at once; a jump to another
// address ends the record kept back.
TEST(SrecOutput, PiecesMakeTheSameTextAsTheWhole) {
    const Bytes data = testing::random_bytes(300, 3);
    SrecWriterOptions options;
    options.record_size = 32;
    const std::string whole = write_srec(0xFFF0, data, options);
    // Pieces run from one byte to more than two records of 32. The data crosses 0x10000, and the
    // same highest address is given each time, as another one could change the address size and
    // with it the text.
    for (std::size_t piece = 1; piece <= 70; ++piece) {
        SrecWriter writer(0xFFF0 + 299, options);
        std::string out;
        for (std::size_t at = 0; at < data.size(); at += piece)
            writer.write(static_cast<std::uint32_t>(0xFFF0 + at), data.data() + at,
                         std::min(piece, data.size() - at), out);
        writer.finish(out);
        EXPECT_EQ(out, whole) << "pieces of " << piece;
    }

    SrecWriter writer(0x2000, options);
    std::string out;
    // Of these 40 bytes, 32 fill a record at 0x1000 and 8 wait at 0x1020. The next write does not
    // follow on at 0x1028, so the 8 go out as their own record, with count 0B: 2 + 8 + 1.
    writer.write(0x1000, data.data(), 40, out);
    writer.write(0x2000, data.data(), 1, out);
    writer.finish(out);
    const auto lines = lines_with_ends(out);
    ASSERT_EQ(lines.size(), 6u) << out;
    EXPECT_EQ(lines[2].substr(0, 8), "S10B1020") << "8 bytes kept back, written at the jump";
    EXPECT_EQ(lines[3].substr(0, 8), "S1042000");
    EXPECT_EQ(read_srec(out).at.size(), 41u);
}

// The count record is S5 up to FFFF data records, S6 above, and left out beyond FFFFFF, where
// no count record holds the number.
TEST(SrecOutput, CountRecordTypeFollowsTheNumberOfRecords) {
    SrecWriterOptions options;
    // One byte a record makes the number of records equal to the number of bytes.
    options.record_size = 1;
    for (const std::size_t records : {std::size_t{0xFFFF}, std::size_t{0x10000}}) {
        const std::string text = write_srec(0, Bytes(records, 1), options);
        const auto lines = lines_with_ends(text);
        // The count stands just before the termination record, so it is the last line but one.
        EXPECT_EQ(lines[lines.size() - 2],
                  records == 0xFFFF ? "S503FFFFFE\r\n" : "S604010000FA\r\n");
        EXPECT_EQ(read_srec(text).at.size(), records);
    }
}

// objcopy names the output in the header, cut to 40 characters (taken from objcopy 2.x writing
// to a path of 66 characters).
TEST(SrecOutput, HeaderIsCutAsObjcopyCutsIt) {
    SrecWriterOptions options;
    // The count byte 2B below is 43: two address bytes, 40 characters and the checksum. The 11
    // characters up to the second folder's slash leave room for 29 of the x's.
    options.header = "/tmp/srecx/" + std::string(55, 'x') + ".srec";
    const std::string text = write_srec(0, {1}, options);
    EXPECT_EQ(
        text.substr(0, text.find('\n') + 1),
        "S02B00002F746D702F73726563782F78787878787878787878787878787878787878787878787878787878"
        "7839\r\n");
}

TEST(SrecOutput, RefusesDataAboveTheHighestAddress) {
    SrecWriter writer(0x100);
    std::string out;
    const std::uint8_t bytes[2] = {1, 2};
    // Ends exactly at 0x100, which is still allowed; the next write would reach 0x101.
    writer.write(0xFF, bytes, 2, out);
    EXPECT_THROW(writer.write(0x100, bytes, 2, out), std::out_of_range);
    // The end of this data, one past its last byte, is 2^32 and would wrap to 0 in 32 bits. The
    // range check must still accept it.
    SrecWriter top(0xFFFFFFFF);
    EXPECT_NO_THROW(top.write(0xFFFFFFFE, bytes, 2, out));
}

}  // namespace
}  // namespace kovalde
