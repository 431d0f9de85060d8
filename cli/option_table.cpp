/*
 * Holds one row of data for each option and answers from those rows how an option is spelt, how
 * many values it takes and whether it applies to a run. A row is reached by its OptionId, which is
 * its index, or by a scan for the name typed on the command line. Whether it applies is decided in
 * three parts, mode, service and needs, which applies() joins and which check_given() in
 * cli/option_checks.cpp asks one by one to word a refusal for each. The table is constant and
 * lives as long as the program, so the references and pointers returned to its rows stay valid.
 */
#include "cli/option_table.h"

namespace kovalde::cli {
namespace {

// These lists name their modes one by one, so a RunMode added later belongs to none of them until
// it is written in.
constexpr RunModes kEveryRun{RunMode::Convert, RunMode::Merge, RunMode::Info};
constexpr RunModes kWriting{RunMode::Convert, RunMode::Merge};
constexpr RunModes kInfoOnly{RunMode::Info};
// Has every bit set, so in a conversion or a merge the test of `outputs` in serves_run() passes
// whatever the output format is.
constexpr OutputFormats kAnyOutput = OutputFormats::every();
// Only the two record formats: --record-size and --start are refused for Verilog and C array
// output.
constexpr OutputFormats kTextOutput{OutputFormat::Ihex, OutputFormat::Srec};
constexpr OutputFormats kBinaryOutput{OutputFormat::Binary};
// The needs of --big-endian. The row of --fill lists the same four beside --fill-range, so a new
// checksum option goes into both places and into checksum_kind().
constexpr OptionSet kChecksums{OptionId::Crc32, OptionId::Crc32Stm32, OptionId::Crc16,
                               OptionId::Sum};

}  // namespace

// The rows stand in the order of OptionId, because option_row() uses the id as an index. The
// fields are positional: the three sets after the outputs are `inputs`, `also_with` and `needs`,
// and the last two share a type, so swapping them still compiles. An empty set in `needs` asks for
// nothing, while one in `inputs` or `also_with` adds no further way to serve a run. Example:
// --fill with ihex output is refused on its own but accepted beside --crc32, through `also_with`.
// An OptionSet has 32 bits, so at most 32 options fit.
constexpr std::array<OptionRow, kOptionCount> kOptionTable = {{
    {OptionId::InputFormat,
     'I',
     "input-format",
     "F",
     kEveryRun,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Main,
     "{input formats}; without -I, each FILE's extension or content names it, else binary"},
    {OptionId::OutputFormat,
     'O',
     "output-format",
     "F",
     kWriting,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Main,
     "{output formats}; without -O, the format that the extension of -o names ({output "
     "extensions}, ...), else ihex"},
    {OptionId::Output,
     'o',
     "output",
     "PATH",
     kWriting,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Main,
     "write to PATH instead; '-' is standard output"},
    {OptionId::RecordSize,
     '\0',
     "record-size",
     "N",
     kWriting,
     kTextOutput,
     {},
     {},
     {},
     HelpSection::Main,
     "data bytes per HEX or S-record, 1 to 255 (default 32)"},
    {OptionId::Base,
     '\0',
     "base",
     "ADDR",
     kEveryRun,
     kBinaryOutput,
     {InputFormat::Binary},
     {},
     {},
     HelpSection::Main,
     "address of a binary input's first byte (default 0), or where a binary output starts "
     "(default: the lowest address of the data)"},
    {OptionId::Start,
     '\0',
     "start",
     "ADDR",
     kWriting,
     kTextOutput,
     {},
     {},
     {},
     HelpSection::Main,
     "write this start address in the HEX or S-record output, in place of the one the input holds "
     "(an ELF file's entry point)"},
    {OptionId::Fill,
     '\0',
     "fill",
     "BYTE",
     kEveryRun,
     OutputFormats{OutputFormat::Binary, OutputFormat::CArray},
     {},
     OptionSet{OptionId::FillRange, OptionId::Crc32, OptionId::Crc32Stm32, OptionId::Crc16,
               OptionId::Sum},
     {},
     HelpSection::Main,
     "value of the gaps in a binary output, of --fill-range and of the gaps a checksum covers, or "
     "--info's whole image (default 0xFF)"},
    {OptionId::MaxSize,
     '\0',
     "max-size",
     "N",
     kWriting,
     OutputFormats{OutputFormat::Binary, OutputFormat::CArray},
     {},
     {},
     {},
     HelpSection::Main,
     "refuse a binary output larger than N bytes; K, M and G multiply by 1024, 1024^2 and 1024^3 "
     "(default 64M)"},
    {OptionId::Info,
     '\0',
     "info",
     "",
     kInfoOnly,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Main,
     "convert nothing: show each FILE's address ranges (START and the last byte, END), their sizes "
     "and CRC-32s, the CRC-32 of the whole image with its gaps as --fill (that of the .bin that -O "
     "binary writes), the start address, and whether the LPC valid-user-code word is right (the "
     "first eight words sum to zero); each FILE in the format of -I, else recognised as any FILE "
     "is"},
    {OptionId::Json,
     '\0',
     "json",
     "",
     kInfoOnly,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Main,
     "with --info: one JSON array, an object for each FILE"},
    {OptionId::Verbose,
     'v',
     "verbose",
     "",
     kEveryRun,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Main,
     "tell on standard error, for each input, the format it was read in and why (-I, its "
     "extension or its content), its size, its data's addresses and its start address; and for "
     "the output, its format, the bytes written and the time taken"},
    {OptionId::Quiet,
     'q',
     "quiet",
     "",
     kEveryRun,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Main,
     "no notes and no progress line; errors still show"},
    {OptionId::Help,
     'h',
     "help",
     "",
     kEveryRun,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Main,
     "show this help"},
    {OptionId::Version,
     '\0',
     "version",
     "",
     kEveryRun,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Main,
     "show the version, the licence and the build"},
    {OptionId::EndOfOptions,
     '\0',
     "",
     "",
     kEveryRun,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Main,
     "end of the options: each argument after it is a FILE"},
    {OptionId::At,
     '\0',
     "at",
     "ADDR FILE",
     kWriting,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Image,
     "FILE is raw binary, its first byte at ADDR; FILE is taken as it stands, whatever it starts "
     "with ('-' is standard input)"},
    {OptionId::Offset,
     '\0',
     "offset",
     "N",
     kWriting,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Image,
     "move the image by N, which may be negative (as objcopy's --change-addresses), its start "
     "address too"},
    {OptionId::Crop,
     '\0',
     "crop",
     "START END|+LENGTH",
     kWriting,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Image,
     "keep only the data in the range"},
    {OptionId::FillRange,
     '\0',
     "fill-range",
     "START END|+LENGTH",
     kWriting,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Image,
     "fill the gaps in the range with --fill"},
    {OptionId::Crc32,
     '\0',
     "crc32",
     "START END|+LENGTH AT",
     kWriting,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Image,
     "CRC-32 (as zlib, Ethernet, srec_cat -crc32-l-e)"},
    {OptionId::Crc32Stm32,
     '\0',
     "crc32-stm32",
     "START END|+LENGTH AT",
     kWriting,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Image,
     "CRC-32/MPEG-2 of little-endian 32-bit words, as the STM32 CRC unit computes it (srec_cat "
     "-STM32); the range holds whole words"},
    {OptionId::Crc16,
     '\0',
     "crc16",
     "START END|+LENGTH AT",
     kWriting,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Image,
     "CRC-16/IBM-3740, also known as CRC-16/CCITT-FALSE (0x29B1 for '123456789'; srec_cat "
     "-crc16-b-e AT -broken)"},
    {OptionId::Sum,
     '\0',
     "sum",
     "START END|+LENGTH AT",
     kWriting,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Image,
     "the sum of the bytes, in 32 bits (srec_cat -checksum-positive-l-e AT 4 1)"},
    {OptionId::BigEndian,
     '\0',
     "big-endian",
     "",
     kWriting,
     kAnyOutput,
     {},
     {},
     kChecksums,
     HelpSection::Image,
     "write the checksums big-endian"},
    {OptionId::LpcChecksum,
     '\0',
     "lpc-checksum",
     "FAMILY[:ADDR]",
     kWriting,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Image,
     "set the NXP LPC valid-user-code word of the vector table at ADDR (default: the image's "
     "lowest address) so that its first eight words sum to zero: cortex-m sets word 7 (offset "
     "0x1C), arm7 word 5 (offset 0x14)"},
    {OptionId::VerilogWidth,
     '\0',
     "verilog-width",
     "N",
     kWriting,
     OutputFormats{OutputFormat::Verilog},
     {},
     {},
     {},
     HelpSection::Main,
     "bytes of a word of Verilog output, 1, 2, 4 or 8 (default 1); its addresses count words, as "
     "objcopy's --verilog-data-width"},
    {OptionId::CName,
     '\0',
     "c-name",
     "NAME",
     kWriting,
     OutputFormats{OutputFormat::CArray},
     {},
     {},
     {},
     HelpSection::Main,
     "name of the C array, NAME_address and NAME_length (default: the output file's name, made a C "
     "identifier); one array for each run of data, the next ones NAME_1, NAME_2, ..., or with "
     "--fill one array with the gaps filled"},
    {OptionId::SwapBytes,
     '\0',
     "swap-bytes",
     "N",
     kWriting,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Image,
     "reverse the bytes of each word of N bytes, 2, 4 or 8, after the other steps (srec_cat "
     "-byte-swap N); every run of data must hold whole words"},
    {OptionId::Split,
     '\0',
     "split",
     "N:I",
     kWriting,
     kAnyOutput,
     {},
     {},
     {},
     HelpSection::Image,
     "keep the bytes whose address leaves I when divided by N, each at its address divided "
     "by N, after --swap-bytes: the image of one of N 8-bit memories (objcopy --interleave=N "
     "--byte=I, for data that starts at a multiple of N)"},
}};

namespace {

// Runs at compile time, which the constexpr table allows. It also catches a row left out: the
// array's size is fixed, so the last element would be zero-filled and carry the id 0, InputFormat,
// at index 28.
constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < kOptionTable.size(); ++i)
        if (static_cast<std::size_t>(kOptionTable[i].id) != i)
            return false;
    return true;
}
// Without this, a misplaced row would still compile and option_row() would return the row of
// another option.
static_assert(rows_in_order(), "kOptionTable holds the row of each OptionId at its index");

}  // namespace

// Counts the words of `arguments`, so that text is more than help: a space added to it makes the
// option take one more value. "START END|+LENGTH AT" gives 3, since '|' does not separate words,
// "ADDR FILE" gives 2 and an empty text gives 0.
std::size_t OptionRow::value_count() const {
    std::size_t words = 0;
    bool in_word = false;
    for (const char c : arguments) {
        // Only the step from a space, or from the start, into a word counts, so several spaces in
        // a row separate no more than one does.
        if (c != ' ' && !in_word)
            ++words;
        in_word = c != ' ';
    }
    return words;
}

// The index is not checked here: `id` must be an enumerator of OptionId, and the order of the rows
// is ensured by the static_assert above.
const OptionRow& option_row(OptionId id) {
    return kOptionTable[static_cast<std::size_t>(id)];
}

const OptionRow* find_option(std::string_view name) {
    // "--" alone counts as a long form with nothing after the dashes, which equals the empty
    // long_name of the EndOfOptions row. "-" alone is neither form and gives nullptr, so the name
    // of standard input is not mistaken for an option.
    const bool long_form = name.substr(0, 2) == "--";
    const bool short_form = !long_form && name.size() == 2 && name[0] == '-';
    for (const OptionRow& row : kOptionTable) {
        // Names are compared whole: "--out" does not find --output, and "-oPATH" finds nothing
        // because a short form is exactly two characters. The test for '\0' keeps rows without a
        // short name out of the comparison.
        if (long_form ? name.substr(2) == row.long_name
                      : short_form && row.short_name != '\0' && name[1] == row.short_name)
            return &row;
    }
    return nullptr;
}

// The EndOfOptions row has neither name and comes out as "--", which is how it is typed.
std::string option_name(const OptionRow& row) {
    if (!row.long_name.empty() || row.short_name == '\0')
        return "--" + std::string(row.long_name);
    // The braces make a string of two characters. With parentheses, '-' would be taken as a count
    // and the short name repeated 45 times.
    return std::string{'-', row.short_name};
}

// The one place that pairs options with checksums; checksum_option() searches it backwards. An
// empty result means that the option takes no checksum.
std::optional<ChecksumKind> checksum_kind(OptionId id) {
    switch (id) {
        case OptionId::Crc32:
            return ChecksumKind::Crc32;
        case OptionId::Crc32Stm32:
            return ChecksumKind::Crc32Stm32;
        case OptionId::Crc16:
            return ChecksumKind::Crc16;
        case OptionId::Sum:
            return ChecksumKind::Sum;
        default:
            return std::nullopt;
    }
}

// An empty optional is unequal to every kind, so the rows of other options are passed over. A new
// ChecksumKind needs its case in checksum_kind(), or the search falls through to Crc32 and
// messages name the wrong option.
OptionId checksum_option(ChecksumKind kind) {
    for (const OptionRow& row : kOptionTable)
        if (checksum_kind(row.id) == kind)
            return row.id;
    return OptionId::Crc32;  // every kind has its option
}

bool applies_in_mode(const OptionRow& row, RunMode mode) {
    return row.modes.has(mode);
}

bool serves_run(const OptionRow& row, const RunShape& run) {
    // A row without inputs does not serve through the input at all. Without -I the format is not
    // known yet, so an option for some inputs gets the benefit of the doubt: --base passes here,
    // and fails once -I names a format other than binary.
    const bool serves_input = !row.inputs.empty() && (!run.input || row.inputs.has(*run.input));
    // Nothing is written with --info, so `outputs` and `also_with` are not consulted. --fill
    // passes because its row names no inputs, and --base because of the input test above.
    if (run.mode == RunMode::Info)
        return row.inputs.empty() || serves_input;
    // The input counts in a conversion but not in a merge, where each binary input gets its own
    // address from --at. So --base in a merge passes with binary output and is refused with ihex
    // output, even under -I binary.
    return row.outputs.has(run.output) || (run.mode == RunMode::Convert && serves_input) ||
           row.also_with.intersects(run.given);
}

// One of the needed options is enough: --big-endian is content with --sum alone.
bool needs_met(const OptionRow& row, const OptionSet& given) {
    return row.needs.empty() || row.needs.intersects(given);
}

// Keeps the order of check_given(), which must ask the mode first because its messages for the
// later parts assume that the mode fits.
bool applies(const OptionRow& row, const RunShape& run) {
    return applies_in_mode(row, run.mode) && serves_run(row, run) && needs_met(row, run.given);
}

}  // namespace kovalde::cli
