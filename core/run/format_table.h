#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/run/format_kind.h"
#include "core/run/pipeline.h"

namespace kovalde {

// Makes the reader of one input format, having read what must be read before any output exists.
using ReaderMaker = std::unique_ptr<InputReader> (*)(Input& input, const ReaderOptions& options,
                                                     std::vector<OutcomeNote>& notes);
// Whether the first bytes of a file show the format: its magic number; or, for a text, whether its
// first record line (after a byte order mark and blank lines, perhaps cut short) starts as the
// format's records start.
using ContentTest = bool (*)(const std::uint8_t* bytes, std::size_t size);
// Plans the output of one format for data as the survey tells it.
using PlanMaker = std::unique_ptr<OutputPlan> (*)(const RunOutput& output,
                                                  const DataSurvey& survey);

// One format: its names, the extensions that name it, and its reader and writer. Recognition,
// messages, help and the command line all read this row; a new format is its code and a row.
struct FormatRow {
    std::string_view name;  // as -I and -O name it
    std::vector<std::string_view> aliases;
    std::string_view title;  // "Intel HEX", for people: "binary output", "S-record input"
    std::string_view label;  // in the outcome texts: ".HEX"
    // Lower case, with the dot; the first is an output's. `recognised` says whether a name's
    // extension alone makes an input of this format.
    std::vector<std::string_view> extensions;
    bool recognised = true;
    std::optional<InputFormat> input;  // none: never read
    ReaderMaker reader = nullptr;
    std::optional<OutputFormat> output;  // none: never written
    PlanMaker plan = nullptr;
    OutputNeeds needs;
    // How its content shows it where no extension names it (none: never by content), whether the
    // test takes a text's first record line, and what it looks for, in words: "the ELF magic
    // number", "':' and a hex digit".
    ContentTest content = nullptr;
    bool text = false;
    std::string_view content_words;
};

const std::vector<FormatRow>& format_table();
const FormatRow& format_row(InputFormat format);
const FormatRow& format_row(OutputFormat format);
// The row of `name`, or of one of its aliases, in any letter case.
const FormatRow* format_named(std::string_view name);

// The extension of an output of `format` named after its input: ".hex", ".bin" or ".srec".
const char* output_extension(OutputFormat format);

}  // namespace kovalde
