// Reads arbitrary bytes as an ELF file: they must be refused with a one-line ElfError, or give
// segments that lie in the file and below 4 GiB, sorted and apart; and the HEX written from those
// segments must read back to exactly their bytes at their addresses. Anything else (another
// exception, a read past the input, a crash, a sanitizer report) is a finding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/formats/byte_source.h"
#include "core/formats/elf_reader.h"
#include "tests/support/elf_to_hex.h"
#include "core/formats/hex_reader.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_elf: %s\n", what);
        std::abort();
    }
}

using Chunks = std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>>;

// Adds bytes at an address, joined to the chunk before when they follow it.
void append(Chunks& chunks, std::uint64_t address, const std::uint8_t* bytes, std::size_t size) {
    if (chunks.empty() || chunks.back().first + chunks.back().second.size() != address)
        chunks.push_back({address, {}});
    chunks.back().second.insert(chunks.back().second.end(), bytes, bytes + size);
}

struct Collector : kovalde::DataSink {
    void data(std::uint64_t, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        append(chunks, address, bytes, size);
    }
    void start_address(std::uint64_t, const kovalde::StartAddress& found) override {
        start = found;
    }
    Chunks chunks;
    std::optional<kovalde::StartAddress> start;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kovalde::MemoryByteSource source(bytes, size);
    kovalde::ElfImage image;
    try {
        image = kovalde::read_elf(source);
    } catch (const kovalde::ElfError& error) {
        const std::string message = error.what();
        check(!message.empty() && message.find('\n') == std::string::npos,
              "an ELF error that is not one line");
        return 0;
    }

    Chunks expected;
    std::uint64_t previous_end = 0;
    for (const auto& segment : image.segments) {
        check(segment.file_size > 0, "a segment without bytes");
        check(segment.file_offset <= size && segment.file_size <= size - segment.file_offset,
              "a segment outside the file");
        check(segment.address + segment.file_size <= kovalde::kAddressSpace,
              "a segment past 4 GiB");
        check(segment.address >= previous_end, "segments out of order or overlapping");
        previous_end = segment.address + segment.file_size;
        append(expected, segment.address, bytes + segment.file_offset,
               static_cast<std::size_t>(segment.file_size));
    }

    std::optional<std::uint32_t> start;
    if (image.entry <= 0xFFFFFFFF)
        start = kovalde::elf_start_address(image);
    kovalde::EncoderOptions options;
    options.record_size = 1 + static_cast<unsigned>(size % 255);
    std::string text;
    kovalde::write_elf_hex(
        source, image, options, start,
        [&](const char* piece, std::size_t length) { text.append(piece, length); });

    Collector collector;
    kovalde::HexReader reader(collector);
    try {
        reader.feed(text.data(), text.size());
        reader.finish();
    } catch (const kovalde::HexReadError& error) {
        std::fprintf(stderr, "fuzz_elf: our own HEX: %s\n", error.what());
        std::abort();
    }
    check(collector.chunks == expected, "the HEX does not hold the segments' bytes");
    check(collector.start.has_value() == start.has_value() &&
              (!start || collector.start->value == *start),
          "the start address is wrong");
    return 0;
}
