#include "core/run/format_recognition.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/formats/elf_reader.h"
#include "core/run/conversion_failure.h"
#include "core/run/format_table.h"

namespace kovalde {
namespace {

// How much of a file its content is recognised by.
constexpr std::size_t kSniffSize = 4096;

bool is_hex_digit(std::uint8_t c) {
    return std::isxdigit(c) != 0;
}

// Whether every line of `text` that ends in it (and the last one when the text is whole) is
// blank or a line of the format whose first characters `starts` accepts; at least one must be.
template <typename Starts>
bool all_lines(const std::uint8_t* text, std::size_t size, bool whole, Starts&& starts) {
    bool any = false;
    for (std::size_t at = 0; at < size;) {
        const std::uint8_t* line = text + at;
        const std::uint8_t* newline = std::find(line, text + size, '\n');
        const bool ended = newline != text + size;
        if (!ended && !whole)
            break;  // a line cut by the end of the sample
        auto length = static_cast<std::size_t>(newline - line);
        at += length + (ended ? 1 : 0);
        if (length > 0 && line[length - 1] == '\r')
            --length;
        if (length == 0)
            continue;
        std::size_t first = 0;
        if (!starts(line, length, first) || !std::all_of(line + first, line + length, is_hex_digit))
            return false;
        any = true;
    }
    return any;
}

}  // namespace

std::optional<InputFormat> format_by_name(const std::filesystem::path& path) {
    std::string extension = path.extension().u8string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    for (const FormatRow& row : format_table()) {
        if (!row.recognised || !row.input)
            continue;
        if (std::find(row.extensions.begin(), row.extensions.end(), extension) !=
            row.extensions.end())
            return row.input;
    }
    return std::nullopt;
}

std::optional<InputFormat> format_by_content(const std::uint8_t* bytes, std::size_t size,
                                             bool whole) {
    if (has_elf_magic(bytes, size))
        return InputFormat::Elf;
    const auto hex = [](const std::uint8_t* line, std::size_t length, std::size_t& first) {
        first = 1;
        return length > 1 && line[0] == ':';
    };
    if (all_lines(bytes, size, whole, hex))
        return InputFormat::Ihex;
    const auto srec = [](const std::uint8_t* line, std::size_t length, std::size_t& first) {
        first = 2;
        return length > 2 && (line[0] == 'S' || line[0] == 's') && line[1] >= '0' && line[1] <= '9';
    };
    if (all_lines(bytes, size, whole, srec))
        return InputFormat::Srec;
    return std::nullopt;
}

Recognised recognise_format(const RunInput& spec, Input& input) {
    if (spec.format)
        return {*spec.format, FormatReason::Given};
    if (!spec.from_standard_input)
        if (const auto format = format_by_name(spec.path))
            return {*format, FormatReason::Extension};
    if (!input.size)
        return {InputFormat::Binary, FormatReason::Default};
    std::vector<std::uint8_t> sample(
        static_cast<std::size_t>(std::min<std::uint64_t>(kSniffSize, *input.size)));
    // Reading at an offset moves a Windows file's position: a raw input is then read from its
    // start.
    const std::size_t got = failing_as(OutcomeKind::ReadFailed, [&] {
        const std::size_t read = input.readable().read_at(0, sample.data(), sample.size());
        input.readable().rewind();
        return read;
    });
    if (const auto format = format_by_content(sample.data(), got, got == *input.size))
        return {*format, FormatReason::Content};
    return {InputFormat::Binary, FormatReason::Default};
}

}  // namespace kovalde
