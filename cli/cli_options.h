#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/hex_encoder.h"

namespace kovalde::cli {

// A command line that cannot be carried out; what() says why, in one line.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct CliOptions {
    std::vector<std::string> files;     // UTF-8
    std::optional<std::string> output;  // "-" is standard output
    EncoderOptions encoder;
    bool help = false;
    bool version = false;
};

// Reads the arguments that follow the program's name. Throws UsageError.
CliOptions parse_arguments(const std::vector<std::string>& arguments);

// Reads a decimal or "0x"-prefixed hexadecimal number of at most `max`. Throws UsageError.
std::uint64_t parse_number(const std::string& text, std::uint64_t max, const char* what);

extern const char kUsage[];

}  // namespace kovalde::cli
