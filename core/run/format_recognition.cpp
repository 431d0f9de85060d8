/*
 * Decides which format an input is read in, and puts the same rule into words for the user.
 * recognise_format tries the request, then the file name, then a sample of the content, and the
 * first answer wins; raw binary is what remains. The name and content tests and recognition_rule
 * all walk the format table, so a row added there takes part in both the decision and its
 * description.
 */
#include "core/run/format_recognition.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/run/conversion_failure.h"
#include "core/run/format_table.h"

namespace kovalde {
namespace {

// How much of a file its content is recognised by.
constexpr std::size_t kSniffSize = 4096;

// The range from tab to carriage return also takes in line feed, vertical tab and form feed, so
// the carriage return left before a line feed does not make an empty line count as filled.
bool is_blank(std::uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Text: no control character but the blanks, so that a binary image, which holds some control
// byte in any few KiB, is never taken for one. Bytes from 0x80 on may be UTF-8.
bool is_text(const std::uint8_t* bytes, std::size_t size) {
    // An empty range counts as text, because all_of holds for no elements.
    return std::all_of(bytes, bytes + size,
                       [](std::uint8_t c) { return is_blank(c) || (c >= 0x20 && c != 0x7F); });
}

// The first line that is not blank, after a UTF-8 byte order mark; to the end of the sample when
// it has no line end there. Empty when there is none.
std::pair<const std::uint8_t*, std::size_t> first_record_line(const std::uint8_t* bytes,
                                                              std::size_t size) {
    const std::uint8_t* at = bytes;
    const std::uint8_t* end = bytes + size;
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        at += 3;
    while (at < end) {
        const std::uint8_t* line_end = std::find(at, end, '\n');
        // The line keeps its leading blanks and any carriage return, and loses only the line feed:
        // a blank line followed by ":00000001FF" with a CR LF ending gives 12 characters.
        if (!std::all_of(at, line_end, is_blank))
            return {at, static_cast<std::size_t>(line_end - at)};
        // Without a line feed, line_end is already the end, and one step more would leave the
        // sample.
        at = line_end == end ? end : line_end + 1;
    }
    return {end, 0};
}

// The items with `between` between them.
std::string joined(const std::vector<std::string>& items, const char* between) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += between;
        text += items[i];
    }
    return text;
}

}  // namespace

std::optional<InputFormat> format_by_name(const std::filesystem::path& path) {
    std::string extension = path.extension().u8string();
    // Only the case is folded here, so the table's extensions must be in lower case, with their
    // dot, to match: ".HEX" is looked up as ".hex". The cast to unsigned char is needed because
    // tolower is undefined for the negative values that UTF-8 bytes can have as char.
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
                                             FormatReason& reason) {
    reason = FormatReason::Content;
    // Tests on raw bytes come before the text check, since a file with a magic number usually
    // holds control bytes and would otherwise end as NotText. In both loops the first matching row
    // wins, so the table's order matters where two tests accept the same bytes.
    for (const FormatRow& row : format_table())
        if (row.input && row.content && !row.text && row.content(bytes, size))
            return row.input;
    if (!is_text(bytes, size)) {
        reason = FormatReason::NotText;
        return std::nullopt;
    }
    const auto [line, length] = first_record_line(bytes, size);
    for (const FormatRow& row : format_table())
        if (row.input && row.content && row.text && row.content(line, length))
            return row.input;
    reason = FormatReason::NoRecord;
    return std::nullopt;
}

Recognised recognise_format(const RunInput& spec, Input& input) {
    if (spec.format)
        return {*spec.format, FormatReason::Given};
    // Standard input skips the name test and can be recognised only by its content.
    if (!spec.from_standard_input)
        if (const auto format = format_by_name(spec.path))
            return {*format, FormatReason::Extension};
    // Sampling input without a size would consume bytes that the conversion still needs, and an
    // empty file has nothing to show.
    if (!input.size || *input.size == 0)
        return {InputFormat::Binary, FormatReason::Default};
    // The sample is no larger than the file: 100 bytes for a file of 100, 4096 for a longer one.
    std::vector<std::uint8_t> sample(
        static_cast<std::size_t>(std::min<std::uint64_t>(kSniffSize, *input.size)));
    // Reading at an offset moves a Windows file's position: a raw input is then read from its
    // start.
    const std::size_t got = failing_as(OutcomeKind::ReadFailed, [&] {
        const std::size_t read = input.readable().read_at(0, sample.data(), sample.size());
        input.readable().rewind();
        return read;
    });
    FormatReason reason = FormatReason::Content;
    // Passes the count actually read, not the sample's size, so that zero bytes left over from a
    // short read are not taken for control characters.
    if (const auto format = format_by_content(sample.data(), got, reason))
        return {*format, reason};
    return {InputFormat::Binary, reason};
}

std::string recognition_rule() {
    std::vector<std::string> named, shown;
    for (const FormatRow& row : format_table()) {
        if (!row.input)
            continue;
        // A row may enter both lists, one or neither: by its extensions if names are recognised by
        // them, and by its content words if it has a content test.
        if (row.recognised && !row.extensions.empty()) {
            std::vector<std::string> extensions(row.extensions.begin(), row.extensions.end());
            named.push_back(joined(extensions, ", ") + " " + std::string(row.title));
        }
        if (row.content)
            shown.push_back(std::string(row.title) + ": " +
                            (row.text ? "a text whose first line starts with " : "") +
                            std::string(row.content_words));
    }
    return "a FILE's extension names its format (" + joined(named, "; ") +
           "); else its content shows it (" + joined(shown, "; ") +
           "; a text's first line is its first that is not blank, after any byte order mark); "
           "else it is raw binary, as is standard input from a pipe";
}

std::string reason_words(FormatReason reason) {
    switch (reason) {
        case FormatReason::Given:
            return "-I";
        case FormatReason::Extension:
            return "its extension";
        case FormatReason::Content:
            return "its content";
        case FormatReason::NotText:
            return "its content is not text";
        case FormatReason::NoRecord:
            return "its first line is no record";
        // Leaves the switch for the shared return below, which also gives a value without a case
        // of its own some words.
        case FormatReason::Default:
            break;
    }
    return "by default";
}

}  // namespace kovalde
