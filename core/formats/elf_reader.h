#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/formats/byte_source.h"

namespace kovalde {

// A file that is not an ELF file this program can convert; what() is one line in English that
// names the field or the segment at fault and its value.
class ElfError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Bytes of one loadable segment: file_size bytes at file_offset in the file, to be placed at
// `address` (where the segment's physical address puts them, as a flash programmer does). A
// segment gives one such piece, or one per run of its sections where the file names them.
struct ElfSegment {
    std::uint32_t address;
    std::uint64_t file_offset;
    std::uint64_t file_size;  // at least 1; address + file_size is at most 4 GiB
    unsigned index;           // the segment's program header, counted from 0 as readelf counts
};

struct ElfImage {
    std::vector<ElfSegment> segments;  // sorted by address, none overlapping (after the cuts)
    std::uint64_t entry = 0;           // e_entry, which may lie anywhere
    bool big_endian = false;           // the machine's byte order, as e_ident says
};

// Reads the program headers of an ELF file, 32- or 64-bit, of either byte order, and returns the
// bytes in the file of its PT_LOAD segments. Where the file has a section table, those are the
// parts of each segment that allocated sections with contents cover, as objcopy takes them:
// padding between sections and the room of .bss are not data. Without a usable section table
// (none, one that cannot be read sensibly, or one that names no allocated section with
// contents), each segment is given whole, but for the headers that it may start with.
// Segments with no bytes in the file (.bss) are left out. Segments that overlap with the same
// bytes are accepted, the later one (in address order) cut to what lies past the overlap. Throws
// ElfError for anything malformed in the program headers: a bad identification, a truncated or
// inconsistent header, a segment outside the file, segments that overlap with different bytes,
// or an address past 4 GiB. Reads the headers and, where segments overlap, their bytes there;
// the caller copies the bytes from the source itself. The pieces of one segment come in the
// order of their offsets, which is their address order.
ElfImage read_elf(ByteSource& source);

// True when `bytes` (the first `size` bytes of a file) start with the ELF magic number.
bool has_elf_magic(const std::uint8_t* bytes, std::size_t size);

}  // namespace kovalde
