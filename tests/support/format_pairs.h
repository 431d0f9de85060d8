#pragma once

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

    ConversionRequest request() const {
        ConversionRequest result;
        result.input_format = input;
        result.output_format = output;
        return result;
    }
};

inline void PrintTo(const FormatPair& pair, std::ostream* os) {
    *os << pair.name;
}

// Binary to HEX, ELF to HEX, ELF to binary and HEX to binary from files, and ELF to HEX and HEX
// to binary from standard input (POSIX only).
std::vector<FormatPair> format_pairs();

}  // namespace kovalde::testing
