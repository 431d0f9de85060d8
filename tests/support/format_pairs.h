#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/run/conversion_request.h"

namespace kovalde::testing {

// One small conversion of each pair of formats, for the sweeps that fail a run at every
// allocation or at every byte written: small, so that a run per byte stays cheap under an
// emulator too, yet with more than one record, segment or gap.
struct FormatPair {
    const char* name;
    InputFormat input;
    OutputFormat output;
    std::string content;
    // Read from standard input, which the run copies into a file of its own first.
    bool from_standard_input = false;
    // What the run does besides converting its one input: more inputs, steps, or a report in
    // place of the output (which then writes nothing).
    std::function<void(ConversionRequest&)> more = {};
    bool writes_output = true;

    ConversionRequest request() const {
        ConversionRequest result;
        result.inputs.push_back({{}, false, input, std::nullopt, {}});
        result.output.format = output;
        if (more)
            more(result);
        return result;
    }
};

inline void PrintTo(const FormatPair& pair, std::ostream* os) {
    *os << pair.name;
}

// Every pair of formats from files; a HEX whose records go back, gathered for a text output;
// ELF to HEX, HEX to binary and the HEX that goes back from standard input (POSIX only); a merge
// of a HEX and a raw binary input, each step on the image, and a report.
std::vector<FormatPair> format_pairs();

}  // namespace kovalde::testing
