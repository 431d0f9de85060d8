// Reads arbitrary bytes as TI-TXT text. The reader must refuse them with a one-line error that
// names a line, or report data; cut into blocks anywhere, the text must read the same. Whatever it
// accepts, where no two lines give one address different bytes, must write with our writer into a
// text that reads back to the same data. Anything else is a finding.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/formats/ti_txt_reader.h"
#include "core/formats/ti_txt_writer.h"

namespace {

using kovalde::TiTxtReadError;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_ti_txt_reader: %s\n", what);
        std::abort();
    }
}

// The plain model: every address and its byte, and whether any address was given two values.
struct Model : kovalde::DataSink {
    void data(std::uint64_t line, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        check(size > 0, "an empty data report");
        check(std::uint64_t{address} + size <= std::uint64_t{1} << 32, "data past 4 GiB");
        events += "d" + std::to_string(line) + ":" + std::to_string(address) + ":" +
                  std::string(bytes, bytes + size);
        for (std::size_t i = 0; i < size; ++i) {
            const auto [at, fresh] =
                image.emplace(address + static_cast<std::uint32_t>(i), bytes[i]);
            conflict = conflict || (!fresh && at->second != bytes[i]);
        }
    }
    std::map<std::uint32_t, std::uint8_t> image;
    bool conflict = false;
    std::string events;
};

// Reads the text in blocks of `block` characters; returns the error's text, or "" when read.
std::string read(const std::string& text, std::size_t block, Model& model, bool& after_end) {
    kovalde::TiTxtReader reader(model);
    try {
        for (std::size_t at = 0; at < text.size(); at += block)
            reader.feed(text.data() + at, std::min(block, text.size() - at));
        reader.finish();
    } catch (const TiTxtReadError& error) {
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
    kovalde::TiTxtWriter writer;
    std::string again;
    for (const auto& [address, byte] : whole.image)
        writer.write(address, &byte, 1, again);
    writer.finish(again);
    Model reread;
    bool reread_after_end = false;
    check(read(again, again.size() + 1, reread, reread_after_end).empty(),
          "our own TI-TXT is refused");
    check(!reread_after_end, "our own TI-TXT has text after its end");
    check(reread.image == whole.image, "the data written again differs");
    return 0;
}
