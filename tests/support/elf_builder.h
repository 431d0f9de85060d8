#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kovalde::testing {

inline constexpr std::uint32_t kPtLoad = 1;
inline constexpr std::uint32_t kPtNote = 4;
inline constexpr std::uint32_t kShtProgbits = 1;
inline constexpr std::uint32_t kShtNobits = 8;
inline constexpr std::uint64_t kShfAlloc = 2;

struct ElfSegmentSpec {
    std::uint64_t offset;
    std::uint64_t address;  // p_paddr; p_vaddr is set apart from it, so a mix-up shows
    std::uint64_t file_size;
    std::uint64_t memory_size = 0;  // 0: the same as file_size
    std::uint32_t type = kPtLoad;
};

// A section header, after the null section that opens the table.
struct ElfSectionSpec {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint32_t type = kShtProgbits;
    std::uint64_t flags = kShfAlloc;
};

struct ElfSpec {
    bool wide = false;  // ELF64
    bool big_endian = false;
    std::uint64_t entry = 0;
    std::vector<ElfSegmentSpec> segments;
    std::vector<ElfSectionSpec> sections = {};  // none: no section table (e_shoff 0)
};

// An ELF file written byte by byte: the header, the program headers right after it, and then
// pseudo-random bytes up to `file_size`, where the segments' and sections' offsets point; where
// sections are asked for, their table follows at `file_size`, the null section first. Tests break
// fields of it afterwards with put_field().
std::vector<std::uint8_t> build_elf(const ElfSpec& spec, std::size_t file_size);

// The sizes of the ELF header, of one program header and of one section header, 64- or 32-bit.
std::size_t elf_header_size(bool wide);
std::size_t program_header_size(bool wide);
std::size_t section_header_size(bool wide);

// Writes `value` as `width` bytes at `offset`, in the given byte order.
void put_field(std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t width,
               std::uint64_t value, bool big_endian);

}  // namespace kovalde::testing
