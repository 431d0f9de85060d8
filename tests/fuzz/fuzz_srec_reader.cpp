// Reads arbitrary bytes as Motorola S-record text. The reader must refuse them with a one-line
// error that names a line, or report data; cut into blocks anywhere, the text must read the same.
// Whatever it accepts, where no two records give one address different bytes, must write with
// our writer into a text that reads back to the same data and start address. Anything else is a
// finding.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "core/formats/srec_reader.h"
#include "core/formats/srec_writer.h"

namespace {

using kovalde::SrecReadError;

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
    void start_address(std::uint64_t line, const kovalde::StartAddress& found) override {
        check(!start, "a second termination record read");
        events += "s" + std::to_string(line) + ":" + std::to_string(found.value);
        start = found.value;
    }
    std::map<std::uint32_t, std::uint8_t> image;
    std::optional<std::uint32_t> start;
    bool conflict = false;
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
    if (!error.empty() || whole.conflict)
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
    check(reread.start == whole.start.value_or(0), "the start address written again differs");
    return 0;
}
