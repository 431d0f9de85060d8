#include "cli/format_names.h"

#include <vector>

#include "cli/suggestion.h"
#include "cli/usage_error.h"

namespace kovalde::cli {

const std::array<FormatNames, 4> kFormatNames = {{
    {"binary", {"bin", "raw"}, InputFormat::Binary, OutputFormat::Binary, {".bin"}},
    {"elf", {}, InputFormat::Elf, std::nullopt, {}},
    {"ihex", {"hex", "intel"}, InputFormat::Ihex, OutputFormat::Ihex, {".hex", ".ihex", ".ihx"}},
    {"srec",
     {"s19", "mot", "motorola"},
     InputFormat::Srec,
     OutputFormat::Srec,
     {".srec", ".s19", ".s28", ".s37", ".mot", ".sx", ".s1", ".s2", ".s3"}},
}};

namespace {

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
const FormatNames& named(std::string_view name, bool output) {
    std::vector<const FormatNames*> rows;
    std::vector<std::string_view> names;
    for (const FormatNames& row : kFormatNames) {
        if (output && !row.output)
            continue;
        rows.push_back(&row);
        names.push_back(row.name);
        for (const std::string_view alias : row.aliases)
            if (!alias.empty())
                names.push_back(alias);
    }
    for (const FormatNames* row : rows) {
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
    if (output) {
        for (const FormatNames& row : kFormatNames)
            if (!row.output && same_letters(name, row.name))
                throw UsageError("'" + std::string(name) +
                                 "' is an input format only (the output format is " + listed + ")");
    }
    throw UsageError(std::string("unknown ") + (output ? "output" : "input") + " format '" +
                     std::string(name) + "' (" + listed + ")" +
                     did_you_mean(likely_meant(name, names)));
}

}  // namespace

InputFormat input_format_named(std::string_view name) {
    return named(name, false).input;
}

OutputFormat output_format_named(std::string_view name) {
    return *named(name, true).output;
}

std::optional<OutputFormat> output_format_of_path(std::string_view path) {
#ifdef _WIN32
    const std::size_t name_start = path.find_last_of("/\\:");
#else
    const std::size_t name_start = path.find_last_of('/');
#endif
    const std::string_view file =
        name_start == std::string_view::npos ? path : path.substr(name_start + 1);
    const std::size_t dot = file.rfind('.');
    // A name whose last dot is its first character (".hex") has no extension.
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    const std::string_view extension = file.substr(dot);
    for (const FormatNames& row : kFormatNames)
        for (const std::string_view known : row.output_extensions)
            if (!known.empty() && same_letters(extension, known))
                return row.output;
    return std::nullopt;
}

std::string_view format_name(OutputFormat format) {
    for (const FormatNames& row : kFormatNames)
        if (row.output == format)
            return row.name;
    return "ihex";
}

}  // namespace kovalde::cli
