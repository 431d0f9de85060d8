// Reads arbitrary bytes as Intel HEX text. The reader must refuse them with a one-line error that
// names a line, or report data; cut into blocks anywhere, the text must read the same. Whatever it
// accepts, read as a conversion reads it (the product's reader of the run, in a file), must become
// the same binary image as a plain model of the data says, or be refused for the reason the model
// gives; for a text output, data given twice that differs and start addresses that differ must be
// refused; and it must encode with our encoder into a text that reads back to the same data and
// start address. The reader takes plain records many lines at a time: fed a character at a time it
// checks every line on its own, and must read the same; and every form of that many-line decoding
// must take the same lines into the same records. Anything else is a finding.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/image/binary_image.h"
#include "core/formats/hex_encoder.h"
#include "core/formats/hex_reader.h"
#include "core/formats/hex_record.h"
#include "tests/support/text_reading.h"

namespace {

using kovalde::HexReadError;
using kovalde::StartAddress;
namespace testing = kovalde::testing;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_hex_reader: %s\n", what);
        std::abort();
    }
}

// The plain model: every address and its byte, and whether any address was given two values.
struct Model : kovalde::DataSink {
    void data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        check(size > 0 && size <= 255, "a data report of a size no record has");
        check(std::uint64_t{address} + size <= kovalde::kAddressSpace, "data past 4 GiB");
        events += "d" + std::to_string(line) + ":" + std::to_string(address) + ":" +
                  std::string(bytes, bytes + size);
        for (std::size_t i = 0; i < size; ++i) {
            const auto [at, fresh] =
                image.emplace(address + static_cast<std::uint32_t>(i), bytes[i]);
            data_conflict = data_conflict || (!fresh && at->second != bytes[i]);
        }
    }
    void start_address(std::uint64_t line, const StartAddress& found) override {
        events += "s" + std::to_string(line) + ":" + std::to_string(found.value);
        // An end record's address counts where no start record gave one; after an extended
        // address record it is disputed, which a text output refuses.
        if (found.from != StartAddress::From::StartRecord) {
            if (!start && found.from == StartAddress::From::EndRecord)
                start = found;
            else if (!start)
                end_disputed = true;
            return;
        }
        if (start && start->linear() != found.linear())
            start_conflict = true;
        if (!start)
            start = found;
    }
    std::map<std::uint32_t, std::uint8_t> image;
    std::optional<StartAddress> start;
    bool data_conflict = false;   // refused by either output
    bool start_conflict = false;  // refused by a text output
    bool end_disputed = false;    // refused by a text output
    std::string events;
};

// Reads the text in blocks of `block` characters; returns the error's text, or "" when read.
std::string read(const std::string& text, std::size_t block, Model& model, bool& after_end) {
    kovalde::HexReader reader(model);
    try {
        for (std::size_t at = 0; at < text.size(); at += block)
            reader.feed(text.data() + at, std::min(block, text.size() - at));
        reader.finish();
    } catch (const HexReadError& error) {
        const std::string message = error.what();
        check(message.rfind("line " + std::to_string(error.line()) + ": ", 0) == 0,
              "an error that does not start with its line");
        check(message.find('\n') == std::string::npos, "an error of more than one line");
        return message;
    }
    after_end = reader.text_after_end();
    return "";
}

// Every form of the many-line decoding takes the same lines of `text` as the table form, into the
// same records.
void check_decoders_agree(const std::string& text) {
    const auto forms = kovalde::plain_record_decoders();
    kovalde::PlainRecords table;
    const std::size_t table_size = forms.front()(text.data(), text.size(), table);
    std::size_t bytes = 0;
    for (std::size_t line = 0; line < table.lines; ++line)
        bytes += 5u + table.bytes[bytes];
    for (std::size_t form = 1; form < forms.size(); ++form) {
        kovalde::PlainRecords plain;
        check(forms[form](text.data(), text.size(), plain) == table_size &&
                  plain.lines == table.lines &&
                  std::equal(table.line_size, table.line_size + table.lines, plain.line_size) &&
                  std::equal(table.bytes, table.bytes + bytes, plain.bytes),
              "a vector form of the many-line decoding differs from the table form");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    Model whole;
    bool after_end = false;
    const std::string error = read(text, text.size() + 1, whole, after_end);
    Model pieces;
    bool after_end_in_pieces = false;
    const std::size_t block = 1 + size % 61;
    check(read(text, block, pieces, after_end_in_pieces) == error, "blocks change the error");
    check(pieces.events == whole.events, "blocks change the data");
    check(after_end == after_end_in_pieces, "blocks change what follows the end");
    Model line_by_line;
    bool after_end_line_by_line = false;
    check(read(text, 1, line_by_line, after_end_line_by_line) == error,
          "the line by line checks give another error");
    check(line_by_line.events == whole.events, "the line by line checks give other data");
    check_decoders_agree(text);

    // The product's two readings into a binary image, held to the model.
    kovalde::BinaryImageOptions options;
    options.fill = static_cast<std::uint8_t>(size * 31);
    options.max_size = 1 << 16;
    std::vector<std::uint8_t> binary;
    std::string refused;
    bool too_large = false;
    try {
        binary = testing::text_to_binary(text, options);
    } catch (const HexReadError& e) {
        refused = e.what();
    } catch (const kovalde::ImageLayoutError&) {
        too_large = true;
    }
    if (!error.empty()) {
        check(refused == error, "the image refuses for another reason than the reader");
        return 0;
    }
    const bool wide =
        !whole.image.empty() &&
        std::prev(whole.image.end())->first - whole.image.begin()->first >= options.max_size;
    check(too_large == wide, "the size limit is applied wrongly");
    if (!too_large) {
        check(!refused.empty() == whole.data_conflict,
              "conflicting data accepted, or agreeing data refused");
        check(refused.empty() || refused.find(" gave it ") != std::string::npos,
              "conflicting data refused without both lines");
        if (!whole.data_conflict) {
            const std::uint32_t first = whole.image.empty() ? 0 : whole.image.begin()->first;
            std::vector<std::uint8_t> expected;
            for (const auto& [address, byte] : whole.image) {
                expected.resize(address - first, options.fill);
                expected.push_back(byte);
            }
            check(binary == expected, "the binary image differs from the model");
        }
    }

    // The first reading for a text output, which holds a start address, then the gathering of a
    // text whose records go back, which holds every value given.
    std::string text_refused;
    try {
        testing::TextReading reading(text, testing::reading_request(kovalde::InputFormat::Ihex,
                                                                    kovalde::OutputFormat::Srec));
        check(reading.survey().start.has_value() == whole.start.has_value() &&
                  (!whole.start || *reading.survey().start == whole.start->linear()),
              "the survey's start address differs from the first record's");
        reading.gather();
    } catch (const HexReadError& e) {
        text_refused = e.what();
    } catch (const kovalde::DataConflictError& e) {
        text_refused = e.what();
    }
    check(text_refused.empty() ==
              !(whole.data_conflict || whole.start_conflict || whole.end_disputed),
          "a text output accepts what it cannot hold, or refuses what it can");
    // The first reading refuses start addresses that differ; the gathering after it, conflicting
    // data.
    const bool start_refused = whole.start_conflict || whole.end_disputed;
    check(start_refused || !whole.data_conflict ||
              text_refused.find(" gave it ") != std::string::npos,
          "a text output refuses conflicting data without both lines");
    check(!start_refused || text_refused.find("--start") != std::string::npos,
          "a text output refuses start addresses that differ without naming --start");
    if (whole.data_conflict)
        return 0;

    // Re-encoded in runs of neighbouring addresses, the data reads back the same.
    kovalde::HexEncoder encoder({1 + static_cast<unsigned>(size % 255), 0});
    if (whole.start)
        encoder.set_start_address(whole.start->linear());
    std::string again;
    std::vector<char> out(encoder.max_text_size(1) + encoder.max_finish_size());
    for (const auto& [address, byte] : whole.image) {
        again.append(out.data(), encoder.move_to(address, out.data()));
        again.append(out.data(), encoder.encode(&byte, 1, out.data()));
    }
    again.append(out.data(), encoder.finish(out.data()));
    Model reread;
    bool reread_after_end = false;
    const std::string reread_error = read(again, again.size() + 1, reread, reread_after_end);
    check(reread_error.empty(), "our own HEX is refused");
    check(reread.image == whole.image, "the re-encoded data differs");
    check(reread.start.has_value() == whole.start.has_value() &&
              (!whole.start || reread.start->linear() == whole.start->linear()),
          "the re-encoded start address differs");
    return 0;
}
