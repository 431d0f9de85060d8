// Splits arbitrary bytes at NUL into an argument list for kovalde-cli's parser: it must either
// refuse the list with a UsageError or return options that hold together. Anything else (another
// exception, a crash, a sanitizer report) is a finding.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_cli_args: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::vector<std::string> arguments;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(bytes[i]));
        }
    }
    if (size > 0)
        arguments.push_back(current);

    kovalde::cli::CliOptions options;
    try {
        options = kovalde::cli::parse_arguments(arguments);
    } catch (const kovalde::cli::UsageError& error) {
        check(*error.what() != '\0', "a usage error without a message");
        return 0;
    }
    check(options.encoder.record_size >= kovalde::kMinRecordSize &&
              options.encoder.record_size <= kovalde::kMaxRecordSize,
          "record size out of range");
    if (options.help || options.version)
        return 0;
    check(!options.files.empty(), "accepted without an input file");
    check(!options.json || options.info, "accepted --json without --info");
    if (options.info) {
        // Nothing is converted: no output, and standard input read once at most.
        check(!options.output && !options.start_address && !options.image_run(),
              "accepted --info with an output or a step of an image run");
        check(std::count(options.files.begin(), options.files.end(), "-") <= 1,
              "accepted standard input twice with --info");
        return 0;
    }
    check(!options.output || !options.output->empty(), "accepted an empty --output");
    check(options.addresses.size() == options.files.size(), "an address for other than each file");
    // Several files with --output are one merge, which reads standard input once at most.
    std::size_t standard_inputs = 0;
    for (const auto& file : options.files) {
        check(file != "-" || options.output, "accepted standard input without --output");
        standard_inputs += file == "-";
    }
    check(standard_inputs <= 1 || !options.merge(), "accepted standard input twice in a merge");
    using kovalde::cli::InputFormat;
    using kovalde::cli::OutputFormat;
    check(options.output_format != OutputFormat::Binary ||
              options.input_format != InputFormat::Binary || options.image_run(),
          "accepted binary input to binary output with nothing done to the image");
    check(!options.start_address || options.output_format != OutputFormat::Binary,
          "accepted --start with binary output");
    check(options.image.max_size >= 1 && options.image.max_size <= kovalde::kAddressSpace,
          "maximum size out of range");
    return 0;
}
