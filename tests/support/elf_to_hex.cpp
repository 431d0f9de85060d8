/*
 * Encodes the segments of an already parsed ELF image with a single HexEncoder. For each segment
 * the encoder is moved to its address, then the bytes are read and encoded block by block, and
 * finish() closes the text after the last one. Segments are taken in the order the image lists
 * them.
 */
#include "tests/support/elf_to_hex.h"

#include <algorithm>
#include <vector>

#include "core/formats/hex_number.h"

namespace kovalde {
namespace {

constexpr std::size_t kBlockSize = std::size_t{64} << 10;

}  // namespace

void write_elf_hex(ByteSource& source, const ElfImage& image, const EncoderOptions& options,
                   std::optional<std::uint32_t> start, const TextWriter& write) {
    HexEncoder encoder({options.record_size, 0});
    if (start)
        encoder.set_start_address(*start);
    std::uint64_t largest = 0;
    for (const auto& segment : image.segments)
        largest = std::max(largest, segment.file_size);
    // No larger than the largest segment needs; it is 0 when no segment has file bytes, and then
    // the inner loop never runs.
    const auto block_size = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, largest));
    std::vector<std::uint8_t> block(block_size);
    // Each encoder call below overwrites this one buffer, so `write` must use the text before it
    // returns.
    std::vector<char> text(encoder.max_text_size(block_size) + encoder.max_finish_size());

    for (const auto& segment : image.segments) {
        write(text.data(), encoder.move_to(segment.address, text.data()));
        for (std::uint64_t done = 0; done < segment.file_size;) {
            const auto count = static_cast<std::size_t>(
                std::min<std::uint64_t>(block_size, segment.file_size - done));
            source.read_at(segment.file_offset + done, block.data(), count);
            write(text.data(), encoder.encode(block.data(), count, text.data()));
            done += count;
        }
    }
    write(text.data(), encoder.finish(text.data()));
}

std::uint32_t elf_start_address(const ElfImage& image) {
    // 0xFFFFFFFF is the last entry point accepted; the check keeps the cast below from cutting off
    // upper bits.
    if (image.entry > 0xFFFFFFFF)
        throw ElfError("e_entry 0x" + hex_number(image.entry) +
                       " lies past 4 GiB, where no start address record reaches");
    return static_cast<std::uint32_t>(image.entry);
}

}  // namespace kovalde
