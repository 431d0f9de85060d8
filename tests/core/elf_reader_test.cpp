#include "core/formats/elf_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/elf_builder.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::build_elf;
using testing::Bytes;
using testing::ElfSegmentSpec;
using testing::ElfSpec;
using testing::kPtNote;
using testing::kShtNobits;
using testing::kShtProgbits;

ElfImage read(const Bytes& bytes) {
    MemoryByteSource source(bytes.data(), bytes.size());
    return read_elf(source);
}

// What a segment should come out as: address, offset, size and program header.
struct Expected {
    std::uint32_t address;
    std::uint64_t offset;
    std::uint64_t size;
    unsigned index;
};

struct ValidCase {
    const char* name;
    ElfSpec spec;
    std::size_t file_size;
    std::vector<Expected> expected;
    std::function<void(Bytes&)> edit = nullptr;  // changes the file afterwards
};

void PrintTo(const ValidCase& c, std::ostream* os) {
    *os << c.name;
}

class ElfValid : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ElfValid, GivesTheLoadableSegmentsByAddress) {
    const auto& c = GetParam();
    Bytes bytes = build_elf(c.spec, c.file_size);
    if (c.edit)
        c.edit(bytes);
    const ElfImage image = read(bytes);
    EXPECT_EQ(image.entry, c.spec.entry);
    ASSERT_EQ(image.segments.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        const auto& got = image.segments[i];
        const auto& want = c.expected[i];
        EXPECT_EQ(got.address, want.address) << "segment " << i;
        EXPECT_EQ(got.file_offset, want.offset) << "segment " << i;
        EXPECT_EQ(got.file_size, want.size) << "segment " << i;
        EXPECT_EQ(got.index, want.index) << "segment " << i;
    }
}

// Flash at 0x08000000 and a copy of initialised data behind it, a note and a .bss segment
// (which hold nothing to write) in between, and the table not in address order.
ElfSpec firmware(bool wide, bool big_endian) {
    ElfSpec spec{wide, big_endian, 0x08000101, {}};
    spec.segments = {
        {0x500, 0x08004000, 0x40},       {0x300, 0x08000000, 0x180},
        {0x480, 0, 0x20, 0, kPtNote},    {0x600, 0x20000000, 0, 0x800},  // .bss
        {0x4C0, 0x08000180, 0x10, 0x30},
    };
    return spec;
}
const std::vector<Expected> kFirmwareSegments = {
    {0x08000000, 0x300, 0x180, 1}, {0x08000180, 0x4C0, 0x10, 4}, {0x08004000, 0x500, 0x40, 0}};

ElfSpec three_in_a_chain() {
    return ElfSpec{
        false, false, 0, {{0x100, 0x1000, 0x40}, {0x130, 0x1030, 0x40}, {0x160, 0x1060, 0x40}}};
}

void put(Bytes& bytes, std::size_t offset, std::size_t width, std::uint64_t value) {
    testing::put_field(bytes, offset, width, value, false);
}

// One segment holding two sections with ld's padding between them, as `ld -Ttext=0x08000000
// --section-start=.rodata=0x08000100` links three bytes of .text and two of .rodata; beside them
// an allocated section in no segment and one out of the file. The section table lies at 0x300,
// 5 entries with the null section.
ElfSpec sections_with_a_gap(bool wide, bool big_endian) {
    ElfSpec spec{wide, big_endian, 0x08000000, {{0x100, 0x08000000, 0x102}}};
    spec.sections = {{0x100, 3}, {0x200, 2}, {0x280, 0x10}, {0x10000, 4}};
    return spec;
}
const std::vector<Expected> kSectionsWithAGap = {{0x08000000, 0x100, 3, 0},
                                                 {0x08000100, 0x200, 2, 0}};
const std::vector<Expected> kWholeSegment = {{0x08000000, 0x100, 0x102, 0}};
// Edits of the 32-bit little-endian file: its ELF header's e_shoff, e_shentsize and e_shnum, and
// the fields of its section headers (40 bytes each from 0x300).
ValidCase gap_edited(const char* name, std::function<void(Bytes&)> edit,
                     std::vector<Expected> expected = kWholeSegment) {
    return ValidCase{name, sections_with_a_gap(false, false), 0x300, std::move(expected),
                     std::move(edit)};
}

// .data, .bss with its room taken in the file (as when initialised data follows it), more data,
// a section that is not allocated, an empty one, and one inside another.
ElfSpec only_allocated_contents() {
    ElfSpec spec{false, true, 0, {{0x100, 0x20000000, 0x80}}};
    spec.sections = {{0x100, 0x20}, {0x120, 0x20, kShtNobits},
                     {0x140, 0x10}, {0x150, 0x10, kShtProgbits, 0},
                     {0x160, 0},    {0x170, 0x10},
                     {0x174, 4}};
    return spec;
}

// Sections that begin before a segment, run from one segment into the next, and run past the end
// of the last.
ElfSpec sections_across_segments() {
    ElfSpec spec{true, false, 0, {{0x100, 0x1000, 0x40}, {0x140, 0x2000, 0x40}}};
    spec.sections = {{0xF0, 0x20}, {0x130, 0x20}, {0x170, 0x20}};
    return spec;
}

// Two segments whose ranges overlap with different bytes, where neither holds a section.
ElfSpec overlap_in_padding() {
    ElfSpec spec{false, false, 0, {{0x100, 0x1000, 0x40}, {0x200, 0x1020, 0x40}}};
    spec.sections = {{0x100, 0x10}, {0x230, 0x10}};
    return spec;
}

// A segment that starts with the headers, then ld's padding, then the first section; a section
// that claims bytes of the ELF header is cut with the headers.
ElfSpec headers_then_a_section() {
    ElfSpec spec{false, false, 0, {{0, 0x08000000, 0x200}}};
    spec.sections = {{0x20, 0x10}, {0x100, 0x40}};
    return spec;
}

INSTANTIATE_TEST_SUITE_P(
    ElfReader, ElfValid,
    ::testing::Values(
        ValidCase{"elf32_little_endian", firmware(false, false), 0x600, kFirmwareSegments},
        ValidCase{"elf32_big_endian", firmware(false, true), 0x600, kFirmwareSegments},
        ValidCase{"elf64_little_endian", firmware(true, false), 0x600, kFirmwareSegments},
        ValidCase{"elf64_big_endian", firmware(true, true), 0x600, kFirmwareSegments},
        ValidCase{"segment_ending_at_4_GiB",
                  ElfSpec{true, false, 0xFFFFFF00, {{0x100, 0xFFFFFF00, 0x100}}},
                  0x200,
                  {{0xFFFFFF00, 0x100, 0x100, 0}}},
        ValidCase{"entry_point_past_4_GiB_is_only_reported",
                  ElfSpec{true, false, 0xFFFFFFFF80000000, {{0x100, 0x1000, 0x10}}},
                  0x200,
                  {{0x1000, 0x100, 0x10, 0}}},
        ValidCase{"segments_that_touch",
                  ElfSpec{false, false, 0, {{0xA0, 0x1010, 0x10}, {0x80, 0x1000, 0x10}}},
                  0x100,
                  {{0x1000, 0x80, 0x10, 1}, {0x1010, 0xA0, 0x10, 0}}},
        // The ELF header and the program headers are not data where a segment starts with
        // them (32-bit: 0x34 and 0x20 bytes; 64-bit: 0x40 and 0x38), nor is a segment that
        // holds nothing else.
        ValidCase{"segment_that_starts_with_the_headers",
                  ElfSpec{false, false, 0, {{0, 0x08000000, 0x100}}},
                  0x200,
                  {{0x08000054, 0x54, 0xAC, 0}}},
        ValidCase{"segment_that_starts_inside_the_elf_header",
                  ElfSpec{true, false, 0, {{0x20, 0x1020, 0x100}}},
                  0x200,
                  {{0x1078, 0x78, 0xA8, 0}}},
        ValidCase{"segment_that_starts_inside_the_program_headers",
                  ElfSpec{false, true, 0, {{0x40, 0x1000, 0x40}, {0x100, 0x2000, 0x10}}},
                  0x200,
                  {{0x1034, 0x74, 0xC, 0}, {0x2000, 0x100, 0x10, 1}}},
        ValidCase{"segment_of_headers_alone",
                  ElfSpec{false, false, 0, {{0, 0x1000, 0x54}, {0x100, 0x2000, 0x10}}},
                  0x200,
                  {{0x2000, 0x100, 0x10, 1}}},
        // Linkers may give one range to two load regions, with the same bytes: the later one
        // keeps what lies past the overlap. Here both read the same bytes of the file.
        ValidCase{"segments_that_overlap_with_the_same_bytes",
                  ElfSpec{false, false, 0, {{0x120, 0x1020, 0x40}, {0x100, 0x1000, 0x40}}},
                  0x200,
                  {{0x1000, 0x100, 0x40, 1}, {0x1040, 0x140, 0x20, 0}}},
        ValidCase{"segment_inside_another_with_the_same_bytes",
                  ElfSpec{true, true, 0, {{0x100, 0x1000, 0x40}, {0x110, 0x1010, 0x10}}},
                  0x200,
                  {{0x1000, 0x100, 0x40, 0}}},
        ValidCase{"segment_inside_one_whose_rest_was_cut_away",
                  ElfSpec{false,
                          false,
                          0,
                          {{0x100, 0x1000, 0x40}, {0x100, 0x1000, 0x60}, {0x110, 0x1010, 0x8}}},
                  0x200,
                  {{0x1000, 0x100, 0x40, 0}, {0x1040, 0x140, 0x20, 1}}},
        ValidCase{"three_segments_overlapping_in_a_chain",
                  three_in_a_chain(),
                  0x200,
                  {{0x1000, 0x100, 0x40, 0}, {0x1040, 0x140, 0x30, 1}, {0x1070, 0x170, 0x30, 2}}},
        ValidCase{"nothing_loadable",
                  ElfSpec{false, false, 0, {{0x40, 0, 0x10, 0, kPtNote}}},
                  0x100,
                  {}},
        // Where the file has a section table, a segment gives what its allocated sections with
        // contents cover, each at its place in the segment, and no padding.
        ValidCase{"elf32_sections_with_a_gap", sections_with_a_gap(false, false), 0x300,
                  kSectionsWithAGap},
        ValidCase{"elf64_big_endian_sections_with_a_gap", sections_with_a_gap(true, true), 0x300,
                  kSectionsWithAGap},
        ValidCase{"only_allocated_sections_with_contents",
                  only_allocated_contents(),
                  0x200,
                  {{0x20000000, 0x100, 0x20, 0},
                   {0x20000040, 0x140, 0x10, 0},
                   {0x20000070, 0x170, 0x10, 0}}},
        ValidCase{"sections_across_segments",
                  sections_across_segments(),
                  0x200,
                  {{0x1000, 0x100, 0x10, 0},
                   {0x1030, 0x130, 0x10, 0},
                   {0x2000, 0x140, 0x10, 1},
                   {0x2030, 0x170, 0x10, 1}}},
        ValidCase{"segments_that_overlap_in_padding_alone",
                  overlap_in_padding(),
                  0x300,
                  {{0x1000, 0x100, 0x10, 0}, {0x1050, 0x230, 0x10, 1}}},
        ValidCase{"segment_that_starts_with_the_headers_and_padding",
                  headers_then_a_section(),
                  0x200,
                  {{0x08000100, 0x100, 0x40, 0}}},
        // With e_shnum 0, the null section's sh_size holds the count.
        gap_edited("extended_section_count",
                   [](Bytes& b) {
                       put(b, 48, 2, 0);
                       put(b, 0x300 + 20, 4, 5);
                   },
                   kSectionsWithAGap),
        // A section table that cannot be read sensibly, or that names no allocated section
        // with contents, is passed over: the segments are given whole.
        gap_edited("no_section_table", [](Bytes& b) { put(b, 32, 4, 0); }),
        gap_edited("section_table_past_the_end", [](Bytes& b) { put(b, 32, 4, 0x1000); }),
        gap_edited("section_table_running_past_the_end",
                   [](Bytes& b) { put(b, 48, 2, 1000); }),
        gap_edited("section_header_size_of_the_other_class",
                   [](Bytes& b) { put(b, 46, 2, 64); }),
        gap_edited("section_table_without_the_null_section",
                   [](Bytes& b) { put(b, 0x300 + 4, 4, kShtProgbits); }),
        gap_edited("no_allocated_section", [](Bytes& b) {
            for (std::size_t at = 0x300 + 40; at < 0x300 + 5 * 40; at += 40)
                put(b, at + 8, 4, 0);
        })),
    [](const auto& info) { return std::string(info.param.name); });

// A file broken in one place, and the words that the error must hold.
struct BrokenCase {
    const char* name;
    std::function<Bytes()> make;
    const char* message;
};

void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

class ElfBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(ElfBroken, IsRefusedWithAReasonNamingTheField) {
    try {
        read(GetParam().make());
        FAIL() << "read without complaint";
    } catch (const ElfError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
            << "what(): " << error.what();
    }
}

// A valid 64-bit little-endian file of two segments, then `edit` applied to it.
std::function<Bytes()> changed(bool wide, std::function<void(Bytes&)> edit) {
    return [wide, edit] {
        Bytes bytes = build_elf(
            ElfSpec{wide, false, 0x1000, {{0x100, 0x1000, 0x40}, {0x140, 0x2000, 0x40}}}, 0x200);
        edit(bytes);
        return bytes;
    };
}
std::function<Bytes()> with_segments(bool wide, std::vector<ElfSegmentSpec> segments,
                                     std::size_t file_size = 0x400) {
    return [=] { return build_elf(ElfSpec{wide, false, 0, segments}, file_size); };
}
// Segment 1 copies the bytes that segment 0 gives from 0x1020 on, but for one.
Bytes overlap_differing_in_one_byte() {
    Bytes bytes =
        build_elf(ElfSpec{false, false, 0, {{0x100, 0x1000, 0x40}, {0x200, 0x1020, 0x40}}}, 0x300);
    std::copy(bytes.begin() + 0x120, bytes.begin() + 0x140, bytes.begin() + 0x200);
    bytes[0x213] = static_cast<std::uint8_t>(bytes[0x133] ^ 1);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    ElfReader, ElfBroken,
    ::testing::Values(
        BrokenCase{"empty", [] { return Bytes{}; }, "too short for an ELF identification (0"},
        BrokenCase{"not_elf", [] { return Bytes(100, 'x'); }, "no ELF magic number"},
        BrokenCase{"bad_class", changed(true, [](Bytes& b) { b[4] = 3; }), "EI_CLASS is 3"},
        BrokenCase{"bad_byte_order", changed(true, [](Bytes& b) { b[5] = 0; }), "EI_DATA is 0"},
        BrokenCase{"bad_identification_version", changed(true, [](Bytes& b) { b[6] = 2; }),
                   "EI_VERSION is 2"},
        BrokenCase{"bad_version", changed(false, [](Bytes& b) { put(b, 20, 4, 7); }),
                   "e_version is 7"},
        BrokenCase{"truncated_header", changed(true, [](Bytes& b) { b.resize(40); }),
                   "too short for the ELF header (40 bytes, the header needs 64)"},
        BrokenCase{"truncated_elf32_header", changed(false, [](Bytes& b) { b.resize(51); }),
                   "too short for the ELF header (51 bytes, the header needs 52)"},
        BrokenCase{"program_header_size_of_the_other_class",
                   changed(true, [](Bytes& b) { put(b, 54, 2, 32); }),
                   "e_phentsize is 32, expected 56"},
        BrokenCase{"no_program_headers", changed(false, [](Bytes& b) { put(b, 44, 2, 0); }),
                   "e_phnum is 0"},
        BrokenCase{"extended_program_header_count",
                   changed(true, [](Bytes& b) { put(b, 56, 2, 0xFFFF); }), "e_phnum is 0xFFFF"},
        BrokenCase{"absurd_program_header_count",
                   changed(true, [](Bytes& b) { put(b, 56, 2, 0xFFFE); }),
                   "program headers (65534 at e_phoff 0x40) end past the end of the file"},
        BrokenCase{"program_headers_past_the_end",
                   changed(true, [](Bytes& b) { put(b, 32, 8, 0x1F0); }),
                   "program headers (2 at e_phoff 0x1F0) end past the end of the file"},
        BrokenCase{"program_header_offset_wrapping_around",
                   changed(true, [](Bytes& b) { put(b, 32, 8, ~std::uint64_t{0} - 8); }),
                   "end past the end of the file"},
        BrokenCase{"segment_past_the_end_of_the_file",
                   with_segments(false, {{0x100, 0x1000, 0x10}, {0x3F0, 0x2000, 0x20}}),
                   "segment 1: ends past the end of the file (p_offset 0x3F0, p_filesz 0x20"},
        BrokenCase{"segment_offset_wrapping_around",
                   with_segments(true, {{0xFFFFFFFFFFFFFFF0, 0x1000, 0x20}}),
                   "segment 0: ends past the end of the file"},
        BrokenCase{"segment_above_4_GiB", with_segments(true, {{0x100, 0x100000000, 0x10}}),
                   "segment 0: p_paddr 0x100000000 with p_filesz 0x10 ends past 4 GiB"},
        BrokenCase{"segment_across_4_GiB", with_segments(true, {{0x100, 0xFFFFFFF0, 0x20}}),
                   "segment 0: p_paddr 0xFFFFFFF0 with p_filesz 0x20 ends past 4 GiB"},
        BrokenCase{"more_in_the_file_than_in_memory",
                   with_segments(false, {{0x100, 0x1000, 0x100, 0x80}}),
                   "segment 0: p_filesz 0x100 is larger than p_memsz 0x80"},
        BrokenCase{"overlapping_segments",
                   with_segments(false, {{0x100, 0x1000, 0x10},
                                         {0x100, 0x2000, 0x100},
                                         {0x100, 0, 0x10, 0, kPtNote},
                                         {0x200, 0x20F0, 0x40}}),
                   "segments 1 and 3 overlap at 0x20F0"},
        BrokenCase{"segment_inside_an_earlier_one",
                   with_segments(true, {{0x300, 0x1100, 0x10}, {0x100, 0x1000, 0x200}}),
                   "segments 0 and 1 overlap at 0x1100"},
        BrokenCase{
            "segment_overlapping_one_before_its_neighbour",
            with_segments(true,
                          {{0x100, 0x1000, 0x200}, {0x300, 0x1010, 0x10}, {0x310, 0x1100, 0x10}}),
            "segments 0 and 1 overlap at 0x1010"},
        BrokenCase{"overlap_whose_bytes_differ_in_one_place", overlap_differing_in_one_byte,
                   "segments 0 and 1 overlap at 0x1020 and differ there: at 0x1033 segment 0 "
                   "gives "},
        BrokenCase{"segments_at_the_same_address",
                   with_segments(false, {{0x100, 0x1000, 0x10}, {0x200, 0x1000, 0x10}}),
                   "segments 0 and 1 overlap at 0x1000"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every way of cutting a file short before the end of its last segment (0x340) is refused as an
// ELF error, never read past; the file holds nothing else that counts.
TEST(ElfReader, EveryTruncationIsRefused) {
    for (const bool wide : {false, true}) {
        const Bytes whole = build_elf(firmware(wide, false), 0x600);
        for (std::size_t size = 0; size <= 0x600; ++size) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            if (size < 0x540) {
                EXPECT_THROW(read(cut), ElfError)
                    << (wide ? "ELF64" : "ELF32") << ", " << size << " bytes";
            } else {
                EXPECT_NO_THROW(read(cut)) << size << " bytes";
            }
        }
    }
}

TEST(ElfReader, RecognisesTheMagicNumber) {
    const std::uint8_t elf[] = {0x7F, 'E', 'L', 'F', 2};
    EXPECT_TRUE(has_elf_magic(elf, sizeof elf));
    EXPECT_FALSE(has_elf_magic(elf, 3));
    const std::uint8_t other[] = {0x7F, 'E', 'L', 'G'};
    EXPECT_FALSE(has_elf_magic(other, sizeof other));
}

}  // namespace
}  // namespace kovalde
