/*
 * Holds one static table of format rows and answers each lookup from it: by input format, by
 * output format, or by name and alias. A row ties a format's names and extensions to the functions
 * that make its reader and plan its output; a null function with an empty optional marks a
 * direction the format does not have. The references and pointers handed out lead into that table,
 * so callers may keep them while the program runs.
 */
#include "core/run/format_table.h"

#include <algorithm>
#include <cctype>

#include "core/formats/elf_reader.h"

namespace kovalde {

// The makers of each format, each in the file of its reader or of its writer's plan.
std::unique_ptr<InputReader> make_binary_reader(Input&, const ReaderOptions&,
                                                std::vector<OutcomeNote>&);
std::unique_ptr<InputReader> make_elf_reader(Input&, const ReaderOptions&,
                                             std::vector<OutcomeNote>&);
std::unique_ptr<InputReader> make_hex_reader(Input&, const ReaderOptions&,
                                             std::vector<OutcomeNote>&);
std::unique_ptr<InputReader> make_srec_reader(Input&, const ReaderOptions&,
                                              std::vector<OutcomeNote>&);
std::unique_ptr<OutputPlan> plan_hex(const RunOutput&, const DataSurvey&);
std::unique_ptr<OutputPlan> plan_srec(const RunOutput&, const DataSurvey&);
std::unique_ptr<OutputPlan> plan_binary(const RunOutput&, const DataSurvey&);
std::unique_ptr<OutputPlan> plan_verilog(const RunOutput&, const DataSurvey&);
std::unique_ptr<InputReader> make_ti_txt_reader(Input&, const ReaderOptions&,
                                                std::vector<OutcomeNote>&);
std::unique_ptr<OutputPlan> plan_ti_txt(const RunOutput&, const DataSurvey&);
std::unique_ptr<OutputPlan> plan_c_array(const RunOutput&, const DataSurvey&);

namespace {

// The parameter is unsigned, so a byte of 0x80 or more reaches std::isxdigit as a valid value
// rather than a negative one. Both letter cases count as hex digits.
bool hex_digit(std::uint8_t c) {
    return std::isxdigit(c) != 0;
}

bool elf_content(const std::uint8_t* bytes, std::size_t size) {
    return has_elf_magic(bytes, size);
}

// The first record lines of the text formats.
bool ihex_line(const std::uint8_t* line, std::size_t size) {
    // The size test comes first, so a line cut short is never read past its end. ":10" passes, a
    // lone ":" does not.
    return size >= 2 && line[0] == ':' && hex_digit(line[1]);
}

bool srec_line(const std::uint8_t* line, std::size_t size) {
    // Three characters are needed because "S1" alone could start a word: "S11" passes, while
    // "Start" fails at its second character.
    return size >= 3 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9' && hex_digit(line[2]);
}

bool ti_txt_line(const std::uint8_t* line, std::size_t size) {
    return size >= 2 && line[0] == '@' && hex_digit(line[1]);
}

}  // namespace

const std::vector<FormatRow>& format_table() {
    // Built on the first call and shared from then on. The rows are filled by position, so their
    // values must keep the order of FormatRow's fields; a field added in the middle shifts those
    // after it.
    static const std::vector<FormatRow> table = {
        {"binary",
         {"bin", "raw"},
         "binary",
         ".BIN",
         {".bin"},
         true,
         InputFormat::Binary,
         make_binary_reader,
         OutputFormat::Binary,
         plan_binary,
         {true, true},
         nullptr,
         false,
         {}},
        {"elf",
         {},
         "ELF",
         ".ELF",
         {},
         true,
         InputFormat::Elf,
         make_elf_reader,
         std::nullopt,
         nullptr,
         {},
         elf_content,
         false,
         "the ELF magic number"},
        {"ihex",
         {"hex", "intel"},
         "Intel HEX",
         ".HEX",
         {".hex", ".ihex", ".ihx"},
         true,
         InputFormat::Ihex,
         make_hex_reader,
         OutputFormat::Ihex,
         plan_hex,
         {false, false, true, true},
         ihex_line,
         true,
         "':' and a hex digit"},
        {"srec",
         {"s19", "mot", "motorola"},
         "S-record",
         ".SREC",
         {".srec", ".s19", ".s28", ".s37", ".mot", ".sx", ".s1", ".s2", ".s3"},
         true,
         InputFormat::Srec,
         make_srec_reader,
         OutputFormat::Srec,
         plan_srec,
         {true, false, true, true},
         srec_line,
         true,
         "'S', a digit and a hex digit"},
        {"verilog",
         {"vmem"},
         "Verilog",
         ".VMEM",
         {".vmem", ".vh"},
         true,
         std::nullopt,
         nullptr,
         OutputFormat::Verilog,
         plan_verilog,
         {false, false, true},
         nullptr,
         false,
         {}},
        // ".txt" names too many other texts: TI-TXT only when -I or -O says so.
        {"ti-txt",
         {"titxt"},
         "TI-TXT",
         ".TXT",
         {".txt"},
         false,
         InputFormat::TiTxt,
         make_ti_txt_reader,
         OutputFormat::TiTxt,
         plan_ti_txt,
         {false, false, true},
         ti_txt_line,
         true,
         "'@' and a hex digit"},
        {"c-array",
         {"c"},
         "C array",
         ".C",
         {".c"},
         true,
         std::nullopt,
         nullptr,
         OutputFormat::CArray,
         plan_c_array,
         {true, false, true},
         nullptr,
         false,
         {}},
    };
    return table;
}

const FormatRow& format_row(InputFormat format) {
    const auto& table = format_table();
    // Relies on a row for each InputFormat, so a new value needs its row before it is looked up.
    // Rows with an empty input never match, because an empty optional equals no value.
    return *std::find_if(table.begin(), table.end(),
                         [&](const FormatRow& row) { return row.input == format; });
}

const FormatRow& format_row(OutputFormat format) {
    const auto& table = format_table();
    return *std::find_if(table.begin(), table.end(),
                         [&](const FormatRow& row) { return row.output == format; });
}

const FormatRow* format_named(std::string_view name) {
    const auto same = [&](std::string_view known) {
        // The sizes must agree first, since std::equal takes its length from the known name alone.
        // Only the caller's letters are lowered, so names and aliases in the table must be lower
        // case: "HEX" finds the alias "hex", and with it the ihex row.
        return known.size() == name.size() &&
               std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) {
                   // std::tolower is undefined for negative values other than EOF, hence the cast
                   // of a possibly signed char.
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    for (const FormatRow& row : format_table()) {
        if (same(row.name) || std::any_of(row.aliases.begin(), row.aliases.end(), same))
            return &row;
    }
    return nullptr;
}

const char* output_extension(OutputFormat format) {
    // The pointer serves as a C string only because the extensions are whole string literals,
    // which end in a null. The ELF row has no extensions, but it has no output either, so front()
    // is not reached for it.
    return format_row(format).extensions.front().data();
}

OutputNeeds output_needs(OutputFormat format) {
    return format_row(format).needs;
}

}  // namespace kovalde
