// A text into a binary image: written while the text is first read, where the image can start at
// the base or at the first data; otherwise in a second reading, as the plan lays it out. Either
// way the same bytes, and the same refusals. Which it was shows in the temporary file beside the
// output once the first reading is over, and in the progress that the run reports, which goes
// back to the start for a second reading.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/formats/hex_number.h"
#include "core/run/conversion.h"
#include "tests/support/case_name.h"
#include "tests/support/conversions.h"
#include "tests/support/hex_lines.h"
#include "tests/support/old_output.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::Bytes;
using testing::kOldOutput;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;
using Names = std::vector<std::string>;

// `size` bytes of data from `address`, each the byte of its address (so that data given twice is
// alike), or with `other`, another byte.
struct Span {
    std::uint32_t address;
    std::uint32_t size;
    bool other = false;
};

std::uint8_t byte_at(std::uint64_t address, bool other = false) {
    const auto byte = static_cast<std::uint8_t>((address * 2654435761u) >> 13);
    return other ? static_cast<std::uint8_t>(byte ^ 0x5A) : byte;
}

// A text of `format` that gives `spans` in order, 32 bytes a line, then `last` (a line that
// breaks it, say) before its end, and where each data line stands: its number and first address.
struct Text {
    std::string text;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> lines;

    // The first line that gives `address`.
    std::uint64_t line_of(std::uint32_t address) const {
        for (const auto& [line, first] : lines) {
            if (first <= address && address < first + 32)
                return line;
        }
        return 0;
    }
};

Text text_of(InputFormat format, const std::vector<Span>& spans, const std::string& last = {}) {
    Text result;
    std::uint64_t line = 0;
    const auto add = [&](const std::string& text) {
        result.text += text;
        line += 1;
    };
    for (const Span& span : spans) {
        const std::uint64_t end = std::uint64_t{span.address} + span.size;
        if (format == InputFormat::TiTxt) {
            char at[16];
            std::snprintf(at, sizeof at, "@%X\n", span.address);
            add(at);
        }
        for (std::uint64_t address = span.address; address < end;) {
            std::uint64_t stop = std::min(end, address + 32);
            if (format == InputFormat::Ihex) {
                stop = std::min(stop, (address | 0xFFFF) + 1);  // a line stays in its 64 KiB
                if (address == span.address || address % 0x10000 == 0)
                    add(testing::hex_line(4, 0,
                                          {static_cast<std::uint8_t>(address >> 24),
                                           static_cast<std::uint8_t>(address >> 16)}));
            }
            Bytes data;
            for (std::uint64_t at = address; at < stop; ++at)
                data.push_back(byte_at(at, span.other));
            result.lines.emplace_back(line + 1, static_cast<std::uint32_t>(address));
            if (format == InputFormat::Ihex) {
                add(testing::hex_line(0, static_cast<std::uint16_t>(address), data));
            } else if (format == InputFormat::Srec) {
                add(testing::srec_line('3', static_cast<std::uint32_t>(address), data));
            } else {
                for (std::size_t i = 0; i < data.size(); ++i)
                    result.text += hex_number(data[i], 2) +
                                   (i % 16 == 15 || i + 1 == data.size() ? "\n" : " ");
                line += (data.size() + 15) / 16;
            }
            address = stop;
        }
    }
    result.text += last;
    if (format == InputFormat::Ihex)
        add(testing::kHexEnd);
    else if (format == InputFormat::Srec)
        add(testing::srec_line('7', 0));
    else
        add("q\n");
    return result;
}

// The image of `spans`: from the base or the lowest data to the end of the highest, filled.
Bytes image_of(const std::vector<Span>& spans, const BinaryImageOptions& options) {
    std::uint64_t low = ~std::uint64_t{0};
    std::uint64_t high = 0;
    for (const Span& span : spans) {
        low = std::min<std::uint64_t>(low, span.address);
        high = std::max<std::uint64_t>(high, std::uint64_t{span.address} + span.size);
    }
    low = options.base.value_or(low);
    Bytes image(static_cast<std::size_t>(high - low), options.fill);
    for (const Span& span : spans) {
        for (std::uint32_t i = 0; i < span.size; ++i)
            image[static_cast<std::size_t>(span.address + i - low)] =
                byte_at(span.address + i, span.other);
    }
    return image;
}

// Where the image is written: in the first reading of the text; in a second; or nowhere, for a
// text refused before that.
enum class Writing { FirstReading, SecondReading, None };

struct ImageCase {
    const char* name;
    InputFormat format;
    std::vector<Span> spans;
    BinaryImageOptions options;
    Writing writing;
    OutcomeKind kind = OutcomeKind::Converted;
    // The refusal's reason; "conflict" for data given twice that differs, which names both lines.
    std::string reason = {};
    std::string last_line = {};  // after the spans' data
};

void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

BinaryImageOptions based(std::optional<std::uint32_t> base, std::uint8_t fill = kDefaultFill,
                         std::uint64_t max_size = kDefaultMaxImageSize) {
    BinaryImageOptions options;
    options.base = base;
    options.fill = fill;
    options.max_size = max_size;
    return options;
}

class TextToImage : public ::testing::TestWithParam<ImageCase> {
  protected:
    // Converts `text` into the image, counting the readings by the progress that goes back, and
    // telling whether the image was there once the first reading was over.
    Outcome run(const std::string& text, const std::function<void()>& when_read = {}) {
        write_file(input_, text);
        write_file(output_, kOldOutput);
        ConversionRequest request = request_of(GetParam().format, OutputFormat::Binary);
        request.inputs.front().path = input_;
        request.output.path = output_;
        request.output.image = GetParam().options;
        request.progress = [this](std::uint64_t read) {
            if (readings_ == 0 || read < last_read_)
                ++readings_;
            last_read_ = read;
        };
        request.seen = [&](const InputSeen&) {
            written_as_read_ = folder_.names().size() > 2;
            if (when_read)
                when_read();
        };
        return convert(request);
    }

    void expect_written(Writing writing) const {
        EXPECT_EQ(written_as_read_, writing == Writing::FirstReading)
            << "whether the temporary file was there after the first reading";
        EXPECT_EQ(readings_, writing == Writing::SecondReading ? 2u : 1u)
            << "readings that reported progress";
    }

    TempFolder folder_;
    std::filesystem::path input_ = folder_ / "in";
    std::filesystem::path output_ = folder_ / "out";
    unsigned readings_ = 0;
    bool written_as_read_ = false;
    std::uint64_t last_read_ = 0;
};

TEST_P(TextToImage, GivesTheImageOrTheRefusal) {
    const ImageCase& c = GetParam();
    const Text text = text_of(c.format, c.spans, c.last_line);
    ASSERT_GT(text.text.size(), 2u << 16) << "too short to show a second reading";
    const Outcome outcome = run(text.text);

    expect_written(c.writing);
    EXPECT_EQ(folder_.names(), (Names{"in", "out"}));
    if (c.kind == OutcomeKind::Converted) {
        ASSERT_TRUE(outcome.ok()) << outcome.text() << ": " << outcome.reason;
        const std::string written = read_file(output_);
        EXPECT_TRUE(Bytes(written.begin(), written.end()) == image_of(c.spans, c.options));
        return;
    }
    EXPECT_EQ(outcome.kind, c.kind) << outcome.text();
    if (c.reason == "conflict") {
        const Span& again = c.spans.back();
        EXPECT_EQ(outcome.reason, "line " + std::to_string(text.lines.back().first) +
                                      ": data at 0x" + hex_number(again.address, 8) + " is " +
                                      hex_number(byte_at(again.address, true), 2) + ", but line " +
                                      std::to_string(text.line_of(again.address)) + " gave it " +
                                      hex_number(byte_at(again.address), 2));
    } else {
        EXPECT_EQ(outcome.reason, c.reason);
    }
    EXPECT_EQ(read_file(output_), kOldOutput);
}

// Changed once the first reading is over, before the last comparison: the image written in that
// reading is not committed.
class ChangedTextToImage : public TextToImage {};

TEST_P(ChangedTextToImage, KeepsTheOldOutput) {
    const ImageCase& c = GetParam();
    std::string text = text_of(c.format, c.spans).text;
    std::string changed = text;
    char& middle = changed[changed.size() / 2];
    middle = middle == '0' ? '1' : '0';
    const Outcome outcome = run(text, [&] { write_file(input_, changed); });

    expect_written(c.writing);
    EXPECT_EQ(outcome.kind, OutcomeKind::ReadFailed) << outcome.text();
    EXPECT_EQ(outcome.reason, "the file changed while it was being read");
    EXPECT_EQ(read_file(output_), kOldOutput);
    EXPECT_EQ(folder_.names(), (Names{"in", "out"}));
}

const ImageCase kImages[] = {
    ImageCase{"hex_in_address_order",
              InputFormat::Ihex,
              {{0x08000000, 300 << 10}},
              {},
              Writing::FirstReading},
    // Gaps, data that goes back above the first record, and data given twice alike.
    ImageCase{"hex_with_gaps_and_going_back",
              InputFormat::Ihex,
              {{0x1000, 100 << 10}, {0x60000, 40 << 10}, {0x30000, 70 << 10}, {0x1100, 2048}},
              based(std::nullopt, 0x00),
              Writing::FirstReading},
    ImageCase{"hex_below_its_first_record",
              InputFormat::Ihex,
              {{0x40000, 200 << 10}, {0x1000, 60 << 10}},
              {},
              Writing::SecondReading},
    ImageCase{"hex_with_a_base_below_the_data",
              InputFormat::Ihex,
              {{0x10000, 200 << 10}},
              based(0, 0x00),
              Writing::FirstReading},
    ImageCase{"hex_with_a_base_and_data_below_its_first_record",
              InputFormat::Ihex,
              {{0x40000, 150 << 10}, {0x2000, 50 << 10}},
              based(0x1000, 0xA5),
              Writing::FirstReading},
    ImageCase{"srec_in_address_order",
              InputFormat::Srec,
              {{0x2000, 200 << 10}},
              {},
              Writing::FirstReading},
    ImageCase{"srec_below_its_first_record",
              InputFormat::Srec,
              {{0x80000, 100 << 10}, {0, 100 << 10}},
              {},
              Writing::SecondReading},
    ImageCase{"ti_txt_with_a_gap",
              InputFormat::TiTxt,
              {{0x4400, 60 << 10}, {0x30000, 2}},
              {},
              Writing::FirstReading},
};

const ImageCase kRefusals[] = {
    ImageCase{"hex_too_large",
              InputFormat::Ihex,
              {{0, 100 << 10}, {0x50000, 10 << 10}},
              based(std::nullopt, kDefaultFill, 256 << 10),
              Writing::None,
              OutcomeKind::ImageTooLarge,
              "the image from 0x00000000 to 0x000527FF would take 337920 bytes, more than "
              "the limit of 262144 bytes"},
    ImageCase{"hex_data_given_twice_that_differs",
              InputFormat::Ihex,
              {{0, 100 << 10}, {0x10, 4, true}},
              {},
              Writing::SecondReading,
              OutcomeKind::InvalidHex,
              "conflict"},
    ImageCase{"hex_below_the_base",
              InputFormat::Ihex,
              {{0x1000, 100 << 10}, {0x800, 16}},
              based(0x1000),
              Writing::None,
              OutcomeKind::DataBelowBase,
              "line 3204: data at 0x00000800 lies below the base address 0x00001000"},
    // Data below the base is refused where it stands, not gathered with the data after it until
    // a later line is found bad.
    ImageCase{"hex_below_the_base_before_a_bad_line",
              InputFormat::Ihex,
              {{0x1000, 100 << 10}, {0x800, 16}},
              based(0x1000),
              Writing::None,
              OutcomeKind::DataBelowBase,
              "line 3204: data at 0x00000800 lies below the base address 0x00001000",
              ":0G\n"},
};

const auto kName = [](const auto& info) { return testing::case_name(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Images, TextToImage, ::testing::ValuesIn(kImages), kName);
INSTANTIATE_TEST_SUITE_P(Refusals, TextToImage, ::testing::ValuesIn(kRefusals), kName);
INSTANTIATE_TEST_SUITE_P(Images, ChangedTextToImage, ::testing::ValuesIn(kImages), kName);

}  // namespace
}  // namespace kovalde
