// The TI-TXT reader and writer: what the writer writes the reader reads back, however both are
// cut into calls, and every malformed text is refused naming its line. srec_cat's own texts are
// held to them in tests/cli/cli_ti_txt_test.cpp.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/formats/ti_txt_reader.h"
#include "core/formats/ti_txt_writer.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {
// Named too, so that these helpers stand apart from the other readers' tests built beside them.
namespace ti_txt_reading {

using AddressMap = std::map<std::uint32_t, std::uint8_t>;

struct Collected : DataSink {
    void data(std::uint64_t, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i)
            at[address + static_cast<std::uint32_t>(i)] = bytes[i];
    }
    AddressMap at;
};

AddressMap read_in_pieces(const std::string& text, std::size_t piece) {
    Collected collected;
    TiTxtReader reader(collected);
    for (std::size_t at = 0; at < text.size(); at += piece)
        reader.feed(text.data() + at, std::min(piece, text.size() - at));
    reader.finish();
    return collected.at;
}

TEST(TiTxt, WrittenTextReadsBackInAnyPieces) {
    const testing::Bytes data = testing::random_bytes(70, 11);
    TiTxtWriter writer;
    std::string text;
    AddressMap expected;
    // Runs below and above 64 KiB and 16 MiB, one that meets the one before it, and the last
    // addresses of four and six digits.
    for (const std::uint32_t base :
         {0x1100u, 0x1100u + 70u, 0x2345u, 0xFFFFu, 0x12345u, 0xFFFFFFu, 0xFF000000u}) {
        for (std::size_t at = 0; at < data.size(); at += 13)
            writer.write(base + static_cast<std::uint32_t>(at), data.data() + at,
                         std::min<std::size_t>(13, data.size() - at), text);
        for (std::size_t i = 0; i < data.size(); ++i)
            expected[base + static_cast<std::uint32_t>(i)] = data[i];
    }
    writer.finish(text);
    EXPECT_EQ(text.substr(0, 6), "@1100\n");
    EXPECT_NE(text.find("\n@FFFF\n"), std::string::npos);
    EXPECT_NE(text.find("\n@012345\n"), std::string::npos);
    EXPECT_NE(text.find("\n@FFFFFF\n"), std::string::npos);
    EXPECT_NE(text.find("\n@FF000000\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "q\n");
    for (const std::size_t piece : {1u, 5u, 4096u})
        EXPECT_EQ(read_in_pieces(text, piece), expected) << piece;
}

TEST(TiTxt, ReadsWhatOtherToolsWrite) {
    // Lower case, CR LF, tabs, blank lines, an address of five digits, text after q.
    const AddressMap read =
        read_in_pieces("@f000\r\n0a Bb\t0C\r\n\r\n@10000\n  01 02  \nQ\r\nanything\n", 3);
    EXPECT_EQ(
        read,
        (AddressMap{
            {0xF000, 0x0A}, {0xF001, 0xBB}, {0xF002, 0x0C}, {0x10000, 0x01}, {0x10001, 0x02}}));
    Collected collected;
    TiTxtReader reader(collected);
    const std::string text = "@0\n01\nq\nmore\n";
    reader.feed(text.data(), text.size());
    reader.finish();
    EXPECT_TRUE(reader.text_after_end());
}

struct MalformedCase {
    const char* name;
    const char* text;
    std::uint64_t line;
    const char* says;
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class TiTxtMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(TiTxtMalformed, IsRefusedNamingItsLine) {
    const MalformedCase& c = GetParam();
    for (const std::size_t piece : {1u, 1000u}) {
        try {
            read_in_pieces(c.text, piece);
            ADD_FAILURE() << "read without an error";
        } catch (const TiTxtReadError& error) {
            EXPECT_EQ(error.line(), c.line) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TiTxtMalformed,
    ::testing::Values(
        MalformedCase{"empty", "", 1, "without its q line"},
        MalformedCase{"no_q", "@0000\n01 02\n", 3, "without its q line"},
        MalformedCase{"bytes_first", "01 02\n@0000\nq\n", 1, "before the first @address"},
        MalformedCase{"odd_digits", "@0000\n01 023\nq\n", 2, "'023' is not a byte"},
        MalformedCase{"single_digit", "@0000\n1\nq\n", 2, "'1' is not a byte"},
        MalformedCase{"bad_digit", "@0000\n01 0G\nq\n", 2, "'G' is not a hex digit"},
        MalformedCase{"control", "@0000\n01\x01\nq\n", 2, "'\\x01'"},
        MalformedCase{"empty_address", "@\n01\nq\n", 1, "without its address"},
        MalformedCase{"long_address", "@123456789\n01\nq\n", 1, "more than eight digits"},
        MalformedCase{"address_text", "@00 01\nq\n", 1, "text after the address"},
        MalformedCase{"bad_address", "@12X4\nq\n", 1, "the address holds 'X'"},
        MalformedCase{"q_and_more", "@0000\n01\nq 01\n", 3, "more than q"},
        MalformedCase{"past_4_gib", "@FFFFFFFF\n01 02\nq\n", 2, "past 4 GiB"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace ti_txt_reading
}  // namespace
}  // namespace kovalde
