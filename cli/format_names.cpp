/*
 * Finds formats by name or by file extension in the format table. Both -I and -O go through named,
 * whose flag decides whether a row must have an input or an output side, and the two public
 * functions then take that side from the row. A name that fits no row is an error, whereas an
 * extension that fits none just gives no format.
 */
#include "cli/format_names.h"

#include <vector>

#include "cli/suggestion.h"
#include "cli/usage_error.h"

namespace kovalde::cli {

namespace {

// Folds only A to Z, whatever the locale: "S19" equals "s19", and other bytes must match exactly.
bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The row that `name` names, among those that can be an output when `output` is set.
const FormatRow& named(std::string_view name, bool output) {
    // rows serves the lookup and the list in messages; names adds the aliases, so that a slip in
    // an alias gets a suggestion too.
    std::vector<const FormatRow*> rows;
    std::vector<std::string_view> names;
    for (const FormatRow& row : format_table()) {
        if (output ? !row.output : !row.input)
            continue;
        rows.push_back(&row);
        names.push_back(row.name);
        for (const std::string_view alias : row.aliases)
            if (!alias.empty())
                names.push_back(alias);
    }
    for (const FormatRow* row : rows) {
        if (same_letters(name, row->name))
            return *row;
        for (const std::string_view alias : row->aliases)
            if (!alias.empty() && same_letters(name, alias))
                return *row;
    }
    std::string listed;  // "binary, elf, ihex or srec"
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            listed += i + 1 == rows.size() ? " or " : ", ";
        listed += rows[i]->name;
    }
    // Looks among the rows left out above, so that a format named in the wrong direction is not
    // called unknown.
    for (const FormatRow& row : format_table())
        if ((output ? !row.output : !row.input) && same_letters(name, row.name))
            throw UsageError("'" + std::string(name) + "' is an " + (output ? "input" : "output") +
                             " format only (the " + (output ? "output" : "input") + " format is " +
                             listed + ")");
    throw UsageError(std::string("unknown ") + (output ? "output" : "input") + " format '" +
                     std::string(name) + "' (" + listed + ")" +
                     did_you_mean(likely_meant(name, names)));
}

}  // namespace

InputFormat input_format_named(std::string_view name) {
    // The dereference holds because named returns only rows with an input when its flag is false,
    // and throws otherwise.
    return *named(name, false).input;
}

OutputFormat output_format_named(std::string_view name) {
    return *named(name, true).output;
}

std::optional<OutputFormat> output_format_of_path(std::string_view path) {
#ifdef _WIN32
    // The colon ends a drive, as in "C:out.hex".
    const std::size_t name_start = path.find_last_of("/\\:");
#else
    const std::size_t name_start = path.find_last_of('/');
#endif
    // The directories are cut off first, or the dot in "build.hex/out" would pass for an
    // extension.
    const std::string_view file =
        name_start == std::string_view::npos ? path : path.substr(name_start + 1);
    const std::size_t dot = file.rfind('.');
    // A name whose last dot is its first character (".hex") has no extension.
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    // The dot stays in: "fw.v2.HEX" gives ".HEX", which matches ".hex".
    const std::string_view extension = file.substr(dot);
    for (const FormatRow& row : format_table())
        for (const std::string_view known : row.extensions)
            if (row.output && row.recognised && same_letters(extension, known))
                return row.output;
    return std::nullopt;
}

std::string_view format_name(OutputFormat format) {
    return format_row(format).name;
}

}  // namespace kovalde::cli
