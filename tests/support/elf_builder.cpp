/*
 * Assembles small ELF files in memory, in the 32- or 64-bit layout and either byte order.
 * build_elf() fills the file with pseudo-random bytes, clears the space of the ELF and program
 * headers, then writes their fields one at a time through put_field(). The three size functions
 * give the strides of its tables, and the same numbers serve a caller that patches a field
 * afterwards. Segment and section offsets are written as given, without a check against the file
 * size.
 */
#include "tests/support/elf_builder.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "tests/support/temp_folder.h"

namespace kovalde::testing {

std::size_t elf_header_size(bool wide) {
    return wide ? 64 : 52;
}

std::size_t program_header_size(bool wide) {
    return wide ? 56 : 32;
}

std::size_t section_header_size(bool wide) {
    return wide ? 64 : 40;
}

void put_field(std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t width,
               std::uint64_t value, bool big_endian) {
    for (std::size_t i = 0; i < width; ++i) {
        // For a width of 4, byte 0 takes shift 24 in big-endian order and shift 0 in little-endian
        // order. The width may be at most 8, as a 64-bit value cannot be shifted by 64 or more.
        const std::size_t shift = 8 * (big_endian ? width - 1 - i : i);
        // at() throws when the field runs past the end of the vector. The cast keeps the low 8
        // bits, so a value wider than the field loses its upper bytes without an error.
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> shift);
    }
}

std::vector<std::uint8_t> build_elf(const ElfSpec& spec, std::size_t file_size) {
    const bool wide = spec.wide;
    const std::size_t word = wide ? 8 : 4;
    const std::size_t header = elf_header_size(wide);
    const std::size_t entry_size = program_header_size(wide);
    // Two segments in a 32-bit file need 52 + 2 * 32 = 116 bytes, the smallest file_size accepted
    // for them.
    const std::size_t tables = header + spec.segments.size() * entry_size;
    if (file_size < tables)
        throw std::invalid_argument("the file is too small for its own headers");

    std::vector<std::uint8_t> bytes =
        random_bytes(file_size, static_cast<std::uint32_t>(file_size));
    // Header fields that no put() below sets must read as zero, not as random bytes.
    std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(tables), 0);
    // Holds the vector by reference, so it still works after the resize for the section table.
    const auto put = [&](std::size_t offset, std::size_t width, std::uint64_t value) {
        put_field(bytes, offset, width, value, spec.big_endian);
    };

    const std::uint8_t ident[] = {0x7F,
                                  'E',
                                  'L',
                                  'F',
                                  static_cast<std::uint8_t>(wide ? 2 : 1),
                                  static_cast<std::uint8_t>(spec.big_endian ? 2 : 1),
                                  1};
    std::copy(std::begin(ident), std::end(ident), bytes.begin());
    put(16, 2, 2);                                // e_type: ET_EXEC
    put(18, 2, wide ? 0x3E : 0x28);               // e_machine: x86-64 or ARM
    put(20, 4, 1);                                // e_version
    put(24, word, spec.entry);                    // e_entry
    put(24 + word, word, header);                 // e_phoff
    put(24 + 2 * word, word, 0);                  // e_shoff: none, unless sections are asked for
    // The three word-sized fields before this one move it: it lies at 40 in a 32-bit header and at
    // 52 in a 64-bit one.
    put(28 + 3 * word, 2, header);                // e_ehsize
    put(30 + 3 * word, 2, entry_size);            // e_phentsize
    put(32 + 3 * word, 2, spec.segments.size());  // e_phnum
    if (!spec.sections.empty()) {
        const std::size_t section_size = section_header_size(wide);
        // The result grows past file_size here: two 32-bit sections add 3 * 40 = 120 bytes. The
        // extra entry is the null section, which stays all zero.
        bytes.resize(file_size + (spec.sections.size() + 1) * section_size, 0);
        put(24 + 2 * word, word, file_size);              // e_shoff
        put(34 + 3 * word, 2, section_size);              // e_shentsize
        put(36 + 3 * word, 2, spec.sections.size() + 1);  // e_shnum
        for (std::size_t i = 0; i < spec.sections.size(); ++i) {
            const auto& section = spec.sections[i];
            const std::size_t at = file_size + (i + 1) * section_size;
            put(at + 4, 4, section.type);
            put(at + 8, word, section.flags);
            put(at + 8 + word, word, 0x08000000 + section.offset);  // sh_addr, not read
            put(at + 8 + 2 * word, word, section.offset);
            put(at + 8 + 3 * word, word, section.size);
        }
    }

    for (std::size_t i = 0; i < spec.segments.size(); ++i) {
        const auto& segment = spec.segments[i];
        const std::size_t at = header + i * entry_size;
        const std::uint64_t memory_size =
            segment.memory_size != 0 ? segment.memory_size : segment.file_size;
        // Flipping one bit makes the two addresses differ for every segment: 0x1000 becomes
        // 0x40001000, which still fits a 32-bit field.
        const std::uint64_t vaddr = segment.address ^ 0x40000000;
        put(at, 4, segment.type);
        // The two layouts differ in order as well as in width: p_flags comes second in a 64-bit
        // program header and next to last in a 32-bit one.
        if (wide) {
            put(at + 4, 4, 5);  // p_flags
            put(at + 8, 8, segment.offset);
            put(at + 16, 8, vaddr);
            put(at + 24, 8, segment.address);
            put(at + 32, 8, segment.file_size);
            put(at + 40, 8, memory_size);
            put(at + 48, 8, 4);
        } else {
            put(at + 4, 4, segment.offset);
            put(at + 8, 4, vaddr);
            put(at + 12, 4, segment.address);
            put(at + 16, 4, segment.file_size);
            put(at + 20, 4, memory_size);
            put(at + 24, 4, 5);
            put(at + 28, 4, 4);
        }
    }
    return bytes;
}

}  // namespace kovalde::testing
