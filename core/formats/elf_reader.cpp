#include "core/formats/elf_reader.h"

#include <algorithm>
#include <string>

#include "core/formats/hex_number.h"

namespace kovalde {
namespace {

constexpr std::uint8_t kMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr std::uint8_t kClass32 = 1, kClass64 = 2;
constexpr std::uint8_t kLittleEndian = 1, kBigEndian = 2;
constexpr std::uint32_t kCurrentVersion = 1;
constexpr std::uint32_t kLoadSegment = 1;         // PT_LOAD
constexpr std::uint16_t kExtendedCount = 0xFFFF;  // PN_XNUM
constexpr std::uint64_t kAddressLimit = std::uint64_t{1} << 32;

std::string hex(std::uint64_t value) {
    return "0x" + hex_number(value);
}

[[noreturn]] void refuse(const std::string& reason) {
    throw ElfError(reason);
}

// Where the fields that this reader uses lie in the two classes, and how wide the wide ones are.
struct Layout {
    std::size_t header_size;
    std::size_t word;  // the width of e_entry, e_phoff, and p_offset, p_paddr, p_filesz, p_memsz
    std::size_t entry_at, phoff_at, phentsize_at, phnum_at;  // in the ELF header
    std::uint16_t phentsize;
    std::size_t type_at, offset_at, paddr_at, filesz_at, memsz_at;  // in a program header
};

constexpr Layout kLayout32 = {52, 4, 24, 28, 42, 44, 32, 0, 4, 12, 16, 20};
constexpr Layout kLayout64 = {64, 8, 24, 32, 54, 56, 56, 0, 8, 24, 32, 40};

// Reads unsigned fields of 2, 4 or 8 bytes in the file's byte order.
class FieldReader {
  public:
    explicit FieldReader(bool big_endian) : big_endian_(big_endian) {}

    std::uint64_t get(const std::uint8_t* bytes, std::size_t width) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const std::uint8_t byte = big_endian_ ? bytes[i] : bytes[width - 1 - i];
            value = (value << 8) | byte;
        }
        return value;
    }

  private:
    bool big_endian_;
};

// Refuses the file unless segments `a` and `b` give the same bytes at the addresses [from, to),
// which both hold.
void compare_overlap(ByteSource& source, const ElfSegment& a, const ElfSegment& b,
                     std::uint64_t from, std::uint64_t to) {
    constexpr std::size_t kBlock = 4096;
    std::uint8_t in_a[kBlock];
    std::uint8_t in_b[kBlock];
    for (std::uint64_t at = from; at < to;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, to - at));
        source.read_at(a.file_offset + (at - a.address), in_a, count);
        source.read_at(b.file_offset + (at - b.address), in_b, count);
        const auto differ = std::mismatch(in_a, in_a + count, in_b);
        if (differ.first != in_a + count) {
            const auto i = static_cast<std::size_t>(differ.first - in_a);
            const ElfSegment& first = a.index < b.index ? a : b;
            const ElfSegment& second = a.index < b.index ? b : a;
            const std::uint8_t* first_bytes = a.index < b.index ? in_a : in_b;
            const std::uint8_t* second_bytes = a.index < b.index ? in_b : in_a;
            refuse(
                "segments " + std::to_string(first.index) + " and " + std::to_string(second.index) +
                " overlap at " + hex(from) + " and differ there: at " + hex(at + i) + " segment " +
                std::to_string(first.index) + " gives " + hex_number(first_bytes[i], 2) +
                ", segment " + std::to_string(second.index) + " " + hex_number(second_bytes[i], 2));
        }
        at += count;
    }
}

// Where the section table's fields lie in the two classes: the ELF header's e_shoff,
// e_shentsize and e_shnum, and a section header's sh_type, sh_flags, sh_offset and sh_size.
struct SectionLayout {
    std::size_t shoff_at, shentsize_at, shnum_at;
    std::uint16_t shentsize;
    std::size_t type_at, flags_at, offset_at, size_at;
};
constexpr SectionLayout kSections32 = {32, 46, 48, 40, 4, 8, 16, 20};
constexpr SectionLayout kSections64 = {40, 58, 60, 64, 4, 8, 24, 32};
constexpr std::uint64_t kAllocated = 2;  // SHF_ALLOC
constexpr std::uint32_t kNoBits = 8;     // SHT_NOBITS

// File offsets [begin, end).
struct FileRange {
    std::uint64_t begin;
    std::uint64_t end;
};

// The parts of the file that allocated sections with contents cover, sorted and joined where
// they touch; empty where the file has no section table, one that cannot be read sensibly (its
// entry size, its place in the file, a first entry that is not the null section), or one that
// names no such section. Then the program headers alone say what is loaded. The table is not
// needed to load the file, so a broken one is no reason to refuse it.
std::vector<FileRange> section_contents(ByteSource& source, const std::uint8_t* header, bool elf64,
                                        const FieldReader& field) {
    const SectionLayout& layout = elf64 ? kSections64 : kSections32;
    const std::size_t word = elf64 ? 8 : 4;
    const std::uint64_t shoff = field.get(header + layout.shoff_at, word);
    const auto shentsize = field.get(header + layout.shentsize_at, 2);
    const std::uint64_t file_size = source.size();
    if (shoff == 0 || shentsize != layout.shentsize || shoff > file_size ||
        file_size - shoff < shentsize)
        return {};
    std::uint8_t entry[64];
    source.read_at(shoff, entry, layout.shentsize);
    if (field.get(entry + layout.type_at, 4) != 0 ||
        field.get(entry + layout.flags_at, word) != 0 ||
        field.get(entry + layout.offset_at, word) != 0)
        return {};
    // With 0xFF00 sections or more, e_shnum is 0 and the null section's sh_size holds the count.
    std::uint64_t count = field.get(header + layout.shnum_at, 2);
    if (count == 0)
        count = field.get(entry + layout.size_at, word);
    if (count > (file_size - shoff) / shentsize)
        return {};

    std::vector<FileRange> ranges;
    constexpr std::uint64_t kEntriesPerBlock = 64;
    std::uint8_t block[kEntriesPerBlock * 64];
    for (std::uint64_t first = 1; first < count; first += kEntriesPerBlock) {
        const std::uint64_t entries = std::min(kEntriesPerBlock, count - first);
        source.read_at(shoff + first * shentsize, block,
                       static_cast<std::size_t>(entries * shentsize));
        for (std::uint64_t i = 0; i < entries; ++i) {
            const std::uint8_t* section = block + i * shentsize;
            const std::uint64_t offset = field.get(section + layout.offset_at, word);
            const std::uint64_t size = field.get(section + layout.size_at, word);
            if (field.get(section + layout.type_at, 4) == kNoBits ||
                (field.get(section + layout.flags_at, word) & kAllocated) == 0 || size == 0 ||
                offset >= file_size)
                continue;
            ranges.push_back({offset, offset + std::min(size, file_size - offset)});
        }
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const FileRange& a, const FileRange& b) { return a.begin < b.begin; });
    std::vector<FileRange> joined;
    for (const auto& range : ranges) {
        if (!joined.empty() && range.begin <= joined.back().end)
            joined.back().end = std::max(joined.back().end, range.end);
        else
            joined.push_back(range);
    }
    return joined;
}

}  // namespace

bool has_elf_magic(const std::uint8_t* bytes, std::size_t size) {
    return size >= sizeof kMagic && std::equal(kMagic, kMagic + sizeof kMagic, bytes);
}

ElfImage read_elf(ByteSource& source) {
    const std::uint64_t file_size = source.size();
    std::uint8_t header[64] = {};
    if (file_size < 16)
        refuse("the file is too short for an ELF identification (" + std::to_string(file_size) +
               " bytes)");
    source.read_at(0, header, 16);
    if (!has_elf_magic(header, 16))
        refuse("no ELF magic number at the start of the file");
    if (header[4] != kClass32 && header[4] != kClass64)
        refuse("EI_CLASS is " + std::to_string(header[4]) + ", expected 1 (32-bit) or 2 (64-bit)");
    if (header[5] != kLittleEndian && header[5] != kBigEndian)
        refuse("EI_DATA is " + std::to_string(header[5]) +
               ", expected 1 (little-endian) or 2 (big-endian)");
    if (header[6] != kCurrentVersion)
        refuse("EI_VERSION is " + std::to_string(header[6]) + ", expected 1");

    const Layout& layout = header[4] == kClass32 ? kLayout32 : kLayout64;
    const FieldReader field(header[5] == kBigEndian);
    if (file_size < layout.header_size)
        refuse("the file is too short for the ELF header (" + std::to_string(file_size) +
               " bytes, the header needs " + std::to_string(layout.header_size) + ")");
    source.read_at(16, header + 16, layout.header_size - 16);

    const std::uint64_t version = field.get(header + 20, 4);
    if (version != kCurrentVersion)
        refuse("e_version is " + std::to_string(version) + ", expected 1");
    ElfImage image;
    image.entry = field.get(header + layout.entry_at, layout.word);
    image.big_endian = header[5] == kBigEndian;
    const std::uint64_t phoff = field.get(header + layout.phoff_at, layout.word);
    const auto phentsize = static_cast<std::uint16_t>(field.get(header + layout.phentsize_at, 2));
    const auto phnum = static_cast<unsigned>(field.get(header + layout.phnum_at, 2));

    if (phnum == 0)
        refuse("e_phnum is 0: the file has no program headers (is it an unlinked object file?)");
    if (phnum == kExtendedCount)
        refuse("e_phnum is 0xFFFF: more program headers than this reader takes");
    if (phentsize != layout.phentsize)
        refuse("e_phentsize is " + std::to_string(phentsize) + ", expected " +
               std::to_string(layout.phentsize));
    const std::uint64_t table_size = std::uint64_t{phnum} * phentsize;
    if (phoff > file_size || table_size > file_size - phoff)
        refuse("the program headers (" + std::to_string(phnum) + " at e_phoff " + hex(phoff) +
               ") end past the end of the file (" + std::to_string(file_size) + " bytes)");

    const std::vector<FileRange> sections =
        section_contents(source, header, header[4] == kClass64, field);
    for (unsigned index = 0; index < phnum; ++index) {
        std::uint8_t entry[56];
        source.read_at(phoff + std::uint64_t{index} * phentsize, entry, phentsize);
        if (field.get(entry + layout.type_at, 4) != kLoadSegment)
            continue;
        const std::uint64_t offset = field.get(entry + layout.offset_at, layout.word);
        const std::uint64_t paddr = field.get(entry + layout.paddr_at, layout.word);
        const std::uint64_t filesz = field.get(entry + layout.filesz_at, layout.word);
        const std::uint64_t memsz = field.get(entry + layout.memsz_at, layout.word);
        if (filesz == 0)
            continue;

        const std::string segment = "segment " + std::to_string(index) + ": ";
        if (filesz > memsz)
            refuse(segment + "p_filesz " + hex(filesz) + " is larger than p_memsz " + hex(memsz));
        if (offset > file_size || filesz > file_size - offset)
            refuse(segment + "ends past the end of the file (p_offset " + hex(offset) +
                   ", p_filesz " + hex(filesz) + ", file of " + std::to_string(file_size) +
                   " bytes)");
        if (paddr >= kAddressLimit || filesz > kAddressLimit - paddr)
            refuse(segment + "p_paddr " + hex(paddr) + " with p_filesz " + hex(filesz) +
                   " ends past 4 GiB");
        // The ELF header and the program header table are not data, though a linker may load
        // them at the start of the first segment: what of them the segment starts with is cut.
        std::uint64_t skip = 0;
        if (offset < layout.header_size)
            skip = layout.header_size - offset;
        if (offset + skip >= phoff && offset + skip < phoff + table_size)
            skip = phoff + table_size - offset;
        if (skip >= filesz)
            continue;
        if (sections.empty()) {
            image.segments.push_back(
                {static_cast<std::uint32_t>(paddr + skip), offset + skip, filesz - skip, index});
            continue;
        }
        // The sections' bytes, each at the address that its place in the segment gives it; the
        // rest (ld's padding between sections, the room of .bss, the headers) is not data.
        const std::uint64_t begin = offset + skip, end = offset + filesz;
        auto range = std::partition_point(sections.begin(), sections.end(),
                                          [&](const FileRange& r) { return r.end <= begin; });
        for (; range != sections.end() && range->begin < end; ++range) {
            const std::uint64_t from = std::max(range->begin, begin);
            const std::uint64_t to = std::min(range->end, end);
            image.segments.push_back(
                {static_cast<std::uint32_t>(paddr + (from - offset)), from, to - from, index});
        }
    }

    auto& segments = image.segments;
    std::sort(segments.begin(), segments.end(), [](const ElfSegment& a, const ElfSegment& b) {
        return a.address != b.address ? a.address < b.address : a.index < b.index;
    });
    // Taken in address order, each segment adds what lies past the end of all before it. What
    // lies below that end is held by the segments kept so far (sorted and apart, so those that
    // overlap it follow one another): where the bytes agree (linkers may give one range to two
    // load regions) the segment keeps only the rest; where they differ, the file is refused.
    const auto end_of = [](const ElfSegment& s) { return std::uint64_t{s.address} + s.file_size; };
    std::vector<ElfSegment> kept;
    std::uint64_t kept_end = 0;
    for (const auto& segment : segments) {
        const std::uint64_t end = end_of(segment);
        auto other = std::partition_point(kept.begin(), kept.end(), [&](const ElfSegment& k) {
            return end_of(k) <= segment.address;
        });
        for (; other != kept.end() && other->address < end; ++other)
            compare_overlap(source, *other, segment,
                            std::max<std::uint64_t>(other->address, segment.address),
                            std::min(end_of(*other), end));
        if (end <= kept_end)
            continue;
        const std::uint64_t cut = segment.address >= kept_end ? 0 : kept_end - segment.address;
        kept.push_back({static_cast<std::uint32_t>(segment.address + cut),
                        segment.file_offset + cut, segment.file_size - cut, segment.index});
        kept_end = end;
    }
    segments = std::move(kept);
    return image;
}

}  // namespace kovalde
