#include "tests/support/hex_to_binary.h"

#include <algorithm>

#include "core/formats/hex_number.h"
#include "core/image/text_scan.h"

namespace kovalde {
namespace {

constexpr std::size_t kBlockSize = std::size_t{64} << 10;

// Feeds the whole text to a reader, a block at a time; returns whether text follows the end record.
// After the end record, reads on only until it finds such text.
bool read_text(ByteSource& text, DataSink& sink) {
    HexReader reader(sink);
    std::vector<char> block(kBlockSize);
    const std::uint64_t size = text.size();
    for (std::uint64_t done = 0; done < size && !reader.text_after_end();) {
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size - done));
        text.read_at(done, block.data(), count);
        reader.feed(block.data(), count);
        done += count;
    }
    reader.finish();
    return reader.text_after_end();
}

// The first line that gives the address of a conflict, found by one more reading: the image keeps
// which bytes were given, not by whom, so this is looked up only when it is needed.
std::uint64_t first_giver(ByteSource& text, const DataConflictError& conflict) {
    struct Finder : DataSink {
        explicit Finder(std::uint64_t address) : address(address) {}
        void data(std::uint64_t line, std::uint32_t at, const std::uint8_t*,
                  std::size_t size) override {
            if (found == 0 && at <= address && address < std::uint64_t{at} + size)
                found = line;
        }
        std::uint64_t address;
        std::uint64_t found = 0;
    } finder(conflict.address);
    try {
        read_text(text, finder);
    } catch (const HexReadError& error) {
        throw InputChangedError(std::string("a line that the first reading took: ") + error.what());
    }
    if (finder.found == 0 || finder.found >= conflict.line)
        throw InputChangedError("the data at 0x" + hex_number(conflict.address, 8) + " moved");
    return finder.found;
}

}  // namespace

HexImagePlan plan_hex_image(ByteSource& text, const BinaryImageOptions& options) {
    TextScan scan(options.base);
    HexImagePlan plan;
    plan.text_after_end = read_text(text, scan);
    plan.layout = plan_binary_image(scan.extent, options);
    plan.given = scan.given;
    plan.start = scan.start;
    return plan;
}

void write_hex_image(ByteSource& text, const HexImagePlan& plan, PositionedOutput& output) {
    BinaryImageWriter writer(output, plan.layout, plan.given);
    try {
        read_text(text, writer);
    } catch (const HexReadError& error) {
        throw InputChangedError(std::string("a line that the first reading took: ") + error.what());
    } catch (const DataConflictError& conflict) {
        throw HexReadError(conflict.line, "data at 0x" + hex_number(conflict.address, 8) + " is " +
                                              hex_number(conflict.now, 2) + ", but line " +
                                              std::to_string(first_giver(text, conflict)) +
                                              " gave it " + hex_number(conflict.before, 2));
    }
    writer.finish();
}

std::vector<std::uint8_t> hex_to_binary(std::string_view text, const BinaryImageOptions& options) {
    MemoryByteSource source(text.data(), text.size());
    const HexImagePlan plan = plan_hex_image(source, options);
    MemoryOutput output;
    write_hex_image(source, plan, output);
    return std::move(output.bytes);
}

}  // namespace kovalde
