#include "cli/cli_options.h"

#include <cstdint>

namespace kovalde::cli {

const char kUsage[] =
    "Usage: kovalde-cli [options] FILE...\n"
    "Converts each binary FILE to Intel HEX in FILE.hex beside it (the extension replaced).\n"
    "\n"
    "  -o, --output PATH     write to PATH instead (one FILE only); '-' is standard output\n"
    "      --record-size N   data bytes per record, 1 to 255 (default 32)\n"
    "      --base ADDR       address of the first byte, decimal or 0x-hex (default 0)\n"
    "  -h, --help            show this help\n"
    "      --version         show the version\n"
    "\n"
    "Exit status: 0 when every file was converted, 1 when any failed, 2 for a usage error.\n";

std::uint64_t parse_number(const std::string& text, std::uint64_t max, const char* what) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned radix = hex ? 16 : 10;
    const std::size_t start = hex ? 2 : 0;
    if (text.size() == start) {
        throw UsageError(std::string("missing ") + what);
    }
    std::uint64_t value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit = radix;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        }
        if (digit >= radix) {
            throw UsageError("'" + text + "' is not a valid " + what);
        }
        value = value * radix + digit;
        if (value > max) {
            throw UsageError("'" + text + "' is too large for " + what);
        }
    }
    return value;
}

CliOptions parse_arguments(const std::vector<std::string>& arguments) {
    CliOptions options;
    bool only_files = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (only_files || argument == "-" || argument.empty() || argument[0] != '-') {
            options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            only_files = true;
            continue;
        }

        // "--name=value" and "--name value" are both accepted; so are "-o PATH" and "-oPATH".
        std::string name = argument;
        std::optional<std::string> value;
        if (argument.rfind("--", 0) == 0) {
            const auto equals = argument.find('=');
            if (equals != std::string::npos) {
                name = argument.substr(0, equals);
                value = argument.substr(equals + 1);
            }
        } else if (argument.size() > 2) {
            name = argument.substr(0, 2);
            value = argument.substr(2);
        }
        const auto take_value = [&]() -> std::string {
            if (value)
                return *value;
            if (i + 1 >= arguments.size())
                throw UsageError("option '" + name + "' needs a value");
            return arguments[++i];
        };
        const auto refuse_value = [&] {
            if (value)
                throw UsageError("option '" + name + "' takes no value");
        };

        if (name == "-h" || name == "--help") {
            refuse_value();
            options.help = true;
        } else if (name == "--version") {
            refuse_value();
            options.version = true;
        } else if (name == "-o" || name == "--output") {
            options.output = take_value();
            if (options.output->empty())
                throw UsageError("the output path is empty");
        } else if (name == "--record-size") {
            const auto size = parse_number(take_value(), kMaxRecordSize, "record size");
            if (size < kMinRecordSize)
                throw UsageError("the record size must be 1 to 255");
            options.encoder.record_size = static_cast<unsigned>(size);
        } else if (name == "--base") {
            options.encoder.base_address =
                static_cast<std::uint32_t>(parse_number(take_value(), 0xFFFFFFFF, "base address"));
        } else {
            throw UsageError("unknown option '" + name + "'");
        }
    }

    if (options.help || options.version)
        return options;
    if (options.files.empty())
        throw UsageError("no input file");
    if (options.output && options.files.size() > 1) {
        throw UsageError("--output takes a single input file");
    }
    return options;
}

}  // namespace kovalde::cli
