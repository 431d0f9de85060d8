/*
 * Builds the texts of the help and the version as strings and prints nothing. The option lists
 * come from the option table and the format names from the format table, so a new row shows up
 * without a change to the wording here. For each option, option_lines lays out the names, fills
 * the format names into the help and wraps the result beside them; paragraph wraps the running
 * text to the full width.
 */
#include "cli/help_text.h"

#include <cstddef>
#include <vector>

#include "cli/format_names.h"
#include "cli/option_table.h"
#include "core/run/format_recognition.h"

namespace kovalde::cli {
namespace {

// --help fits a terminal of 80 columns; the options' help starts at column 25.
constexpr std::size_t kWidth = 79;
// Counted from 0: 25 characters stand before the help, which leaves 79 - 25 = 54 for its own
// lines.
constexpr std::size_t kHelpColumn = 25;

// `text` in lines of at most `width`, broken between words.
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
    // Starts with one empty line, so that lines.back() is valid from the first word on; an empty
    // text gives that one empty line.
    std::vector<std::string> lines(1);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view word = text.substr(start, end - start);
        // The 1 is the space before the word: at width 54, a line of 50 still takes a word of 3,
        // but a word of 4 starts a new line. A word longer than the width is never cut and gets a
        // line to itself. Lengths are in bytes, which equal columns only for ASCII text.
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width)
            lines.emplace_back();
        if (!lines.back().empty())
            lines.back() += ' ';
        lines.back() += word;
        // Steps over the space. After the last word this is one past the text's size, which ends
        // the loop.
        start = end + 1;
    }
    return lines;
}

// Every line ends in a line break, the last one included, so what is appended next starts on a
// fresh line.
std::string paragraph(std::string_view text) {
    std::string lines;
    for (const std::string& line : wrapped(text, kWidth))
        lines += line + "\n";
    return lines;
}

// "  -o, --output PATH      write to PATH instead...", its further lines set in as far.
// "a, b or c".
std::string listed(const std::vector<std::string_view>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The last item is joined with " or " and has no comma before it; two items give "a or b",
        // and a single one stands alone.
        if (i > 0)
            text += i + 1 == items.size() ? " or " : ", ";
        text += items[i];
    }
    return text;
}

// An option's help with the format table's names in place of "{input formats}", "{output
// formats}" and "{output extensions}" (those that name an output format by themselves).
std::string with_format_names(std::string_view help) {
    std::vector<std::string_view> inputs, outputs, extensions;
    for (const FormatRow& format : format_table()) {
        if (format.input)
            inputs.push_back(format.name);
        if (format.output)
            outputs.push_back(format.name);
        // The same conditions by which output_format_of_path accepts a row, so the help names no
        // extension that -o would ignore. Only the first extension of each format is shown.
        if (format.output && format.recognised && !format.extensions.empty())
            extensions.push_back(format.extensions.front());
    }
    std::string text(help);
    // Replaces the first occurrence only, and leaves a help text without the token as it is.
    const auto put = [&](std::string_view token, const std::string& value) {
        const auto at = text.find(token);
        if (at != std::string::npos)
            text.replace(at, token.size(), value);
    };
    put("{input formats}", listed(inputs));
    put("{output formats}", listed(outputs));
    std::string named;
    for (const std::string_view extension : extensions)
        named += (named.empty() ? "" : ", ") + std::string(extension);
    put("{output extensions}", named);
    return text;
}

std::string option_lines(const OptionRow& row) {
    // "  -o, " is 6 characters, so a row without a short name gets 6 spaces and the long names
    // line up.
    std::string text =
        row.short_name != '\0' ? std::string("  -") + row.short_name + ", " : std::string(6, ' ');
    // A row with neither name still prints "--", which is the end-of-options mark itself.
    if (row.short_name == '\0' || !row.long_name.empty())
        text += "--" + std::string(row.long_name);
    if (!row.arguments.empty())
        text += " " + std::string(row.arguments);
    // At least two spaces must part the names from the help. "  -o, --output PATH" is 19
    // characters and is padded with 6; up to 23 fit, and from 24 on the help starts on the next
    // line.
    if (text.size() + 2 > kHelpColumn)
        text += "\n" + std::string(kHelpColumn, ' ');
    else
        text.append(kHelpColumn - text.size(), ' ');
    // The format names go in before the wrapping, because they change the length of the text.
    const auto lines = wrapped(with_format_names(row.help), kWidth - kHelpColumn);
    // The first line continues the one with the names, which is already padded; the others need
    // the indent.
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i == 0 ? "" : std::string(kHelpColumn, ' ')) + lines[i] + "\n";
    return text;
}

// Rows keep the table's order within their section. help_text asks for the sections one by one, so
// a new HelpSection shows nothing until it is asked for there.
std::string options_of(HelpSection section) {
    std::string text;
    for (const OptionRow& row : kOptionTable)
        if (row.section == section)
            text += option_lines(row);
    return text;
}

// "bin and raw (binary), hex and intel (ihex), s19, mot and motorola (srec)".
std::string aliases_text() {
    std::vector<std::string> groups;
    for (const FormatRow& row : format_table()) {
        // The empty entries are dropped before joining; otherwise the last real alias might not be
        // the last item, and " and " would be missing or misplaced.
        std::vector<std::string_view> aliases;
        for (const std::string_view alias : row.aliases)
            if (!alias.empty())
                aliases.push_back(alias);
        // A format without aliases is left out, as its group would be a bare name in brackets.
        if (aliases.empty())
            continue;
        std::string group;
        for (std::size_t i = 0; i < aliases.size(); ++i) {
            if (i > 0)
                group += i + 1 == aliases.size() ? " and " : ", ";
            group += aliases[i];
        }
        groups.push_back(group + " (" + std::string(row.name) + ")");
    }
    std::string text;
    for (std::size_t i = 0; i < groups.size(); ++i)
        text += (i == 0 ? "" : ", ") + groups[i];
    return text;
}

}  // namespace

std::string help_text() {
    // The usage lines and the --crop examples stay outside paragraph: wrapped breaks at spaces
    // only and counts a line break as part of a word, so it would run fixed lines together and
    // measure them wrongly.
    return "Usage: kovalde-cli [options] FILE...\n"
           "  or:  kovalde-cli [options] -o OUTPUT FILE|--at ADDR FILE...\n"
           "  or:  kovalde-cli --info [--json] [options] FILE...\n" +
           paragraph(
               "Converts each FILE, by default from binary to Intel HEX in FILE.hex beside it "
               "(the extension replaced; FILE.bin for binary output, FILE.srec for Motorola "
               "S-record). With -o and more than one FILE, merges them into one image in "
               "OUTPUT.") +
           "\n" + options_of(HelpSection::Main) + "\nMerging and shaping the image:\n" +
           options_of(HelpSection::Image) + "\n" +
           paragraph(
               "A range is START END, END its last byte (included), or START +LENGTH; these "
               "two keep the same 64 KiB:") +
           "  --crop 0x08000000 0x0800FFFF\n"
           "  --crop 0x08000000 +0x10000\n" +
           paragraph(
               "Each checksum is computed over its range, its gaps as --fill, and written at AT, "
               "outside the range, little-endian unless --big-endian.") +
           "\n" +
           paragraph(
               "Numbers are decimal or 0x-hex. Format names take any letter case, and these "
               "name formats too: " +
               aliases_text() +
               ". FILE '-' is standard input and needs -o; a file named '-' is './-'. An ELF "
               "file's loadable segments go out at their physical addresses, its entry point "
               "as the start address. S-record input (.srec, .s19, .s28, .s37, .mot) takes S1, "
               "S2 and S3 records. Binary and text outputs only: the input's own format has "
               "nothing to add.") +
           "\n" +
           paragraph("-I names the format of every FILE; without it, " + recognition_rule() + ".") +
           "\n" +
           paragraph(
               "In a merge each FILE keeps its own format, found as above; a raw binary one "
               "needs --at. Data that two inputs give differently is an error; "
               "the same data is allowed. The start address comes from the one input that has "
               "one, or from --start. Then, in this order: the offset, the crop, the fill, the "
               "checksums in the order given, the LPC word; each works on the addresses after "
               "the offset, and every END is the range's last byte, included.") +
           paragraph(
               "Exit status: 0 when every file was converted, 1 when any failed, 2 for a usage "
               "error, 128+N when signal N ended it. With --info, '-' needs no -o, and the exit "
               "status is 0 when every file "
               "was shown.");
}

// version and build are put in as the caller gives them. Nothing is wrapped here, so a long build
// text makes a long line.
std::string version_text(std::string_view version, std::string_view build) {
    // The copyright as LICENSE gives it.
    return "kovalde-cli " + std::string(version) +
           "\n"
           "Copyright (C) 2026 the Kovalde developers\n"
           "License MIT: <https://opensource.org/license/mit>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n"
           "\n"
           "Built with " +
           std::string(build) + ".\n";
}

}  // namespace kovalde::cli
