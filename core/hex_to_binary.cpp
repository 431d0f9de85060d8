#include "core/hex_to_binary.h"

#include <algorithm>

#include "core/hex_scan.h"

namespace kovalde {
namespace {

constexpr std::size_t kBlockSize = std::size_t{64} << 10;

// Feeds the whole text to a reader, a block at a time; returns whether text follows the end record.
// After the end record, reads on only until it finds such text.
bool read_text(ByteSource& text, HexSink& sink) {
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

}  // namespace

HexImagePlan plan_hex_image(ByteSource& text, const BinaryImageOptions& options) {
    HexScan scan(options.base);
    HexImagePlan plan;
    plan.text_after_end = read_text(text, scan);
    plan.layout = plan_binary_image(scan.written, options);
    plan.written = std::move(scan.written);
    plan.overlaps = std::move(scan.overlaps);
    plan.start = scan.start;
    return plan;
}

void write_hex_image(ByteSource& text, const HexImagePlan& plan, PositionedOutput& output) {
    BinaryImageWriter writer(output, plan.layout, plan.written, plan.overlaps);
    read_text(text, writer);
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
