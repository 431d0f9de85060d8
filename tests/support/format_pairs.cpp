#include "tests/support/format_pairs.h"

#include "tests/support/elf_builder.h"
#include "tests/support/hex_lines.h"
#include "tests/support/temp_folder.h"

namespace kovalde::testing {
namespace {

std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Two segments with a gap between them, and an entry point.
std::string small_elf() {
    ElfSpec spec;
    spec.entry = 0x1004;
    spec.segments = {{0x80, 0x1000, 0x50}, {0xE0, 0x1080, 0x20}};
    return text_of(build_elf(spec, 0x100));
}

// Records of several lengths, a gap, and an extended address.
std::string small_hex() {
    return hex_line(0, 0x0000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) +
           hex_line(0, 0x0010, {17, 18, 19}) + hex_line(0, 0x0040, {0xAA, 0xBB}) +
           hex_line(4, 0, {0x00, 0x00}) + hex_line(0, 0x0060, {0xCC}) + kHexEnd;
}

}  // namespace

std::vector<FormatPair> format_pairs() {
    std::vector<FormatPair> pairs = {
        {"binary_to_hex", InputFormat::Binary, OutputFormat::Ihex, text_of(random_bytes(100, 5))},
        {"elf_to_hex", InputFormat::Elf, OutputFormat::Ihex, small_elf()},
        {"elf_to_binary", InputFormat::Elf, OutputFormat::Binary, small_elf()},
        {"hex_to_binary", InputFormat::Ihex, OutputFormat::Binary, small_hex()},
    };
#ifndef _WIN32
    pairs.push_back(
        {"standard_input_elf_to_hex", InputFormat::Elf, OutputFormat::Ihex, small_elf(), true});
    pairs.push_back({"standard_input_hex_to_binary", InputFormat::Ihex, OutputFormat::Binary,
                     small_hex(), true});
#endif
    return pairs;
}

}  // namespace kovalde::testing
