#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kovalde::testing {

inline constexpr std::uint32_t kPtLoad = 1;
inline constexpr std::uint32_t kPtNote = 4;

struct ElfSegmentSpec {
    std::uint64_t offset;
    std::uint64_t address;  // p_paddr; p_vaddr is set apart from it, so a mix-up shows
    std::uint64_t file_size;
    std::uint64_t memory_size = 0;  // 0: the same as file_size
    std::uint32_t type = kPtLoad;
};

struct ElfSpec {
    bool wide = false;  // ELF64
    bool big_endian = false;
    std::uint64_t entry = 0;
    std::vector<ElfSegmentSpec> segments;
};

// An ELF file written byte by byte: the header, the program headers right after it, and then
// pseudo-random bytes up to `file_size`, where the segments' offsets point. Tests break fields of
// it afterwards with put_field().
std::vector<std::uint8_t> build_elf(const ElfSpec& spec, std::size_t file_size);

// The sizes of the ELF header and of one program header, 64- or 32-bit.
std::size_t elf_header_size(bool wide);
std::size_t program_header_size(bool wide);

// Writes `value` as `width` bytes at `offset`, in the given byte order.
void put_field(std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t width,
               std::uint64_t value, bool big_endian);

}  // namespace kovalde::testing
