// Reads arbitrary bytes as Motorola S-record text. The reader must refuse them with a one-line
// error that names a line, or report data; cut into blocks anywhere, the text must read the same.
// Whatever it accepts, read as a conversion reads it (the product's reader of the run, in a file),
// must become the binary image that a plain model of the data gives, unless two records give one
// address different bytes, which either output refuses; a text output refuses start addresses that
// differ too. What both accept must write with our writer into a text that reads back to the same
// data and start address. Anything else is a finding.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/srec_reader.h"
#include "core/formats/srec_writer.h"
#include "core/image/binary_image.h"
#include "tests/support/text_reading.h"

namespace {

using kovalde::SrecReadError;
namespace testing = kovalde::testing;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_srec_reader: %s\n", what);
        std::abort();
    }
}

// The plain model: every address and its byte, and whether any address was given two values.
struct Model : kovalde::DataSink {
    void data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        check(size > 0 && size <= 252, "a data report of a size no record has");
        check(std::uint64_t{address} + size <= std::uint64_t{1} << 32, "data past 4 GiB");
        events += "d" + std::to_string(line) + ":" + std::to_string(address) + ":" +
                  std::string(bytes, bytes + size);
        for (std::size_t i = 0; i < size; ++i) {
            const auto [at, fresh] =
                image.emplace(address + static_cast<std::uint32_t>(i), bytes[i]);
            conflict = conflict || (!fresh && at->second != bytes[i]);
        }
    }
    void header(std::uint64_t line, const std::uint8_t* bytes, std::size_t size) override {
        check(size <= 252, "a header of a size no record has");
        events += "h" + std::to_string(line) + ":" + std::string(bytes, bytes + size);
    }
    // Termination records after the first are read too; 0 is a start address like any other.
    void start_address(std::uint64_t line, const kovalde::StartAddress& found) override {
        events += "s" + std::to_string(line) + ":" + std::to_string(found.value);
        start_conflict = start_conflict || (start && *start != found.value);
        if (!start)
            start = found.value;
    }
    std::map<std::uint32_t, std::uint8_t> image;
    std::optional<std::uint32_t> start;  // the first
    bool conflict = false;
    bool start_conflict = false;
    std::string events;
};

// Reads the text in blocks of `block` characters; returns the error's text, or "" when read.
std::string read(const std::string& text, std::size_t block, Model& model, bool& after_end) {
    kovalde::SrecReader reader(model);
    try {
        for (std::size_t at = 0; at < text.size(); at += block)
            reader.feed(text.data() + at, std::min(block, text.size() - at));
        reader.finish();
    } catch (const SrecReadError& error) {
        const std::string message = error.what();
        check(message.rfind("line " + std::to_string(error.line()) + ": ", 0) == 0,
              "an error that does not start with its line");
        check(message.find('\n') == std::string::npos, "an error of more than one line");
        return message;
    }
    after_end = reader.text_after_end();
    return "";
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
    check(pieces.events == whole.events, "blocks change what is read");
    check(after_end == after_end_in_pieces, "blocks change what follows the end");

    // The product's readings, into a binary image and for a text output, held to the model.
    kovalde::BinaryImageOptions image_options;
    image_options.fill = static_cast<std::uint8_t>(size * 31);
    image_options.max_size = 1 << 16;
    std::vector<std::uint8_t> binary;
    std::string refused;
    bool too_large = false;
    try {
        binary = testing::text_to_binary(text, image_options, kovalde::InputFormat::Srec);
    } catch (const SrecReadError& e) {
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
        std::prev(whole.image.end())->first - whole.image.begin()->first >= image_options.max_size;
    check(too_large == wide, "the size limit is applied wrongly");
    if (!too_large) {
        check(!refused.empty() == whole.conflict,
              "conflicting data accepted, or agreeing data refused");
        if (!whole.conflict) {
            const std::uint32_t first = whole.image.empty() ? 0 : whole.image.begin()->first;
            std::vector<std::uint8_t> expected;
            for (const auto& [address, byte] : whole.image) {
                expected.resize(address - first, image_options.fill);
                expected.push_back(byte);
            }
            check(binary == expected, "the binary image differs from the model");
        }
    }
    // The first reading for a text output, then the gathering of a text whose records go back.
    std::string text_refused;
    try {
        testing::TextReading reading(text, testing::reading_request(kovalde::InputFormat::Srec,
                                                                    kovalde::OutputFormat::Ihex));
        check(reading.survey().start == whole.start,
              "the survey's start address differs from the first termination record's");
        reading.gather();
    } catch (const SrecReadError& e) {
        text_refused = e.what();
    } catch (const kovalde::DataConflictError& e) {
        text_refused = e.what();
    }
    check(text_refused.empty() == !(whole.conflict || whole.start_conflict),
          "a text output accepts what it cannot hold, or refuses what it can");
    // The first reading refuses start addresses that differ; the gathering after it, conflicting
    // data.
    check(whole.start_conflict || !whole.conflict ||
              text_refused.find(" gave it ") != std::string::npos,
          "a text output refuses conflicting data without both lines");
    if (whole.conflict || whole.start_conflict)
        return 0;

    // Written again in runs of neighbouring addresses, the data reads back the same.
    const std::uint32_t highest = whole.image.empty() ? 0 : std::prev(whole.image.end())->first;
    kovalde::SrecWriterOptions options;
    options.record_size = 1 + static_cast<unsigned>(size % 255);
    options.header = text.substr(0, size % 300);
    options.start_address = whole.start;
    kovalde::SrecWriter writer(highest, options);
    std::string again;
    for (const auto& [address, byte] : whole.image)
        writer.write(address, &byte, 1, again);
    writer.finish(again);
    Model reread;
    bool reread_after_end = false;
    check(read(again, again.size() + 1, reread, reread_after_end).empty(),
          "our own S-records are refused");
    check(!reread_after_end, "our own S-records have text after their end");
    check(reread.image == whole.image, "the data written again differs");
    // Without a start address the writer's termination record holds 0.
    check(reread.start == std::optional<std::uint32_t>(whole.start.value_or(0)),
          "the start address written again differs");
    return 0;
}
