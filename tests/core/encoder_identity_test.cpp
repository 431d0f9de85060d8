// The fast encoder must write exactly the text of the plain reference encoder, whatever the sizes,
// the record size, the base address and the way the input arrives in pieces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/formats/hex_encoder.h"
#include "tests/support/reference_hex.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::Bytes;

struct IdentityCase {
    const char* name;
    std::size_t size;
    unsigned record_size;
    std::uint32_t base_address;
};

void PrintTo(const IdentityCase& c, std::ostream* os) {
    *os << c.name << " (" << c.size << " bytes, records of " << c.record_size << ", base 0x"
        << std::hex << c.base_address << ")";
}

// Names the first line that differs, which says far more than two texts of megabytes.
::testing::AssertionResult same_text(const std::string& actual, const std::string& expected) {
    if (actual == expected)
        return ::testing::AssertionSuccess();
    const auto mismatch =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(mismatch.first - actual.begin());
    const auto line_start = expected.rfind('\n', at == 0 ? 0 : at - 1);
    const auto from = line_start == std::string::npos || at == 0 ? 0 : line_start + 1;
    return ::testing::AssertionFailure()
           << "texts of " << actual.size() << " and " << expected.size()
           << " characters first differ at character " << at
           << "\n  actual:   " << actual.substr(from, 80)
           << "\n  expected: " << expected.substr(from, 80);
}

// Feeds `input` to one encoder in pieces of random size, each into a buffer of exactly the room
// that the encoder asks for, so that a write past it is caught (by the sanitizers natively).
std::string encode_in_pieces(const Bytes& input, EncoderOptions options, std::uint32_t seed,
                             std::size_t largest_piece) {
    HexEncoder encoder(options);
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> piece_size(0, largest_piece);
    std::string text;
    std::size_t done = 0;
    while (done < input.size()) {
        const std::size_t piece = std::min(piece_size(random), input.size() - done);
        std::vector<char> out(encoder.max_text_size(piece));
        const std::size_t length = encoder.encode(input.data() + done, piece, out.data());
        text.append(out.data(), length);
        done += piece;
    }
    std::vector<char> out(encoder.max_finish_size());
    text.append(out.data(), encoder.finish(out.data()));
    return text;
}

class EncoderIdentity : public ::testing::TestWithParam<IdentityCase> {
  protected:
    Bytes input() const { return testing::random_bytes(GetParam().size, seed()); }
    EncoderOptions options() const { return {GetParam().record_size, GetParam().base_address}; }
    std::string reference() const {
        return testing::reference_hex(input(), GetParam().record_size, GetParam().base_address);
    }
    std::uint32_t seed() const {
        return static_cast<std::uint32_t>(GetParam().size * 31 + GetParam().record_size);
    }
};

TEST_P(EncoderIdentity, WholeInputGivesTheReferenceText) {
    const Bytes bytes = input();
    EXPECT_TRUE(same_text(encode_hex(bytes.data(), bytes.size(), options()), reference()));
}

TEST_P(EncoderIdentity, InputInRandomPiecesGivesTheReferenceText) {
    const Bytes bytes = input();
    const std::string expected = reference();
    // Pieces shorter than a record, around a record, and of thousands of bytes.
    const std::size_t largest[] = {3, 2 * std::size_t{GetParam().record_size} + 1, 5000};
    for (std::uint32_t round = 0; round < 3; ++round) {
        EXPECT_TRUE(
            same_text(encode_in_pieces(bytes, options(), seed() + round, largest[round]), expected))
            << "pieces of at most " << largest[round] << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Encoder, EncoderIdentity,
    ::testing::Values(
        IdentityCase{"empty", 0, 32, 0}, IdentityCase{"one_byte", 1, 32, 0},
        IdentityCase{"one_short_of_a_record", 31, 32, 0}, IdentityCase{"one_record", 32, 32, 0},
        IdentityCase{"one_past_a_record", 33, 32, 0},
        IdentityCase{"one_short_of_a_segment", 65535, 32, 0},
        IdentityCase{"one_segment", 65536, 32, 0}, IdentityCase{"one_past_a_segment", 65537, 32, 0},
        IdentityCase{"several_segments", 3 * 65536 + 77, 32, 0},
        IdentityCase{"records_of_16", 3 * 65536 + 77, 16, 0},
        IdentityCase{"records_of_1", 65537, 1, 0}, IdentityCase{"records_of_7", 100000, 7, 0},
        IdentityCase{"records_of_24_cut_at_the_boundary", 65536 + 100, 24, 0},
        IdentityCase{"records_of_255", 70000, 255, 0},
        IdentityCase{"base_in_segment_0", 70000, 32, 0x10},
        IdentityCase{"base_just_below_a_boundary", 100, 32, 0xFFF0},
        IdentityCase{"base_at_a_boundary", 65537, 32, 0x10000},
        IdentityCase{"base_odd_and_high", 150000, 17, 0x12345679},
        IdentityCase{"ends_at_the_top_of_the_address_space", 65536, 32, 0xFFFF0000},
        IdentityCase{"last_byte_of_the_address_space", 1, 32, 0xFFFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

// Every record size, so that records of every length from 1 to 255 are written: the digit loop
// takes blocks of 16 and 8 bytes and then single bytes, and each length mixes them its own way.
// The second base cuts a record short at the 64 KiB boundary. One test, since the sizes are many
// and cheap; a failure names the size.
TEST(EncoderIdentityEveryRecordSize, GivesTheReferenceText) {
    for (unsigned record_size = kMinRecordSize; record_size <= kMaxRecordSize; ++record_size) {
        const Bytes bytes = testing::random_bytes(1500, record_size);
        for (const std::uint32_t base : {0u, 0xFF00u + record_size}) {
            EXPECT_TRUE(same_text(encode_hex(bytes.data(), bytes.size(), {record_size, base}),
                                  testing::reference_hex(bytes, record_size, base)))
                << "records of " << record_size << ", base 0x" << std::hex << base;
        }
    }
}

}  // namespace
}  // namespace kovalde
