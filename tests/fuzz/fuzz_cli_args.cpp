// Splits arbitrary bytes at NUL into an argument list for kovalde-cli's parser: it must either
// refuse the list with a UsageError or return options that hold together. Which options hold
// together with which runs and formats comes from the option table, as the parser reads it.
// Anything else (another exception, a crash, a sanitizer report) is a finding.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/format_names.h"

namespace {

using kovalde::AddressRange;
using kovalde::ChecksumKind;
using kovalde::cli::OptionId;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_cli_args: %s\n", what);
        std::abort();
    }
}

constexpr std::uint64_t kAddressSpaceEnd = std::uint64_t{1} << 32;

void check_range(const AddressRange& range) {
    check(range.first <= range.last, "accepted a range that ends before it starts");
    check(range.last < kAddressSpaceEnd, "accepted a range past 4 GiB");
}

// What the options hold was given by an option, and the steps are possible before any input is
// read.
void check_values(const kovalde::cli::CliOptions& options) {
    const kovalde::cli::OptionSet given = options.shape().given;
    check(options.input_format_given == given.has(OptionId::InputFormat), "-I given or not");
    check((options.output_format_from == kovalde::cli::OutputFormatFrom::Option) ==
              given.has(OptionId::OutputFormat),
          "-O given or not");
    check(!options.output || given.has(OptionId::Output), "an output without -o");
    check(!options.start_address || given.has(OptionId::Start), "a start address without --start");
    check(!options.info || given.has(OptionId::Info), "--info without the option");
    check(!options.json || given.has(OptionId::Json), "--json without the option");
    check(!options.verbose || given.has(OptionId::Verbose), "--verbose without the option");
    check(!options.quiet || given.has(OptionId::Quiet), "--quiet without the option");
    const kovalde::ImageSteps& steps = options.steps;
    check(steps.offset == 0 || given.has(OptionId::Offset), "an offset without --offset");
    check(!steps.crop || given.has(OptionId::Crop), "a crop without --crop");
    check(!steps.fill_range || given.has(OptionId::FillRange), "a fill without --fill-range");
    check(!steps.big_endian || given.has(OptionId::BigEndian), "big-endian without the option");
    check(!steps.lpc || given.has(OptionId::LpcChecksum), "an LPC word without the option");
    check(std::none_of(options.addresses.begin(), options.addresses.end(),
                       [](const auto& address) { return address.has_value(); }) ||
              given.has(OptionId::At),
          "an address without --at");
    for (const auto& step : steps.checksums)
        check(given.has(kovalde::cli::checksum_option(step.kind)), "a checksum without its option");

    // The output format is -O's, else the one that -o's extension names, else Intel HEX.
    if (options.output_format_from != kovalde::cli::OutputFormatFrom::Option) {
        const auto named =
            options.output ? kovalde::cli::output_format_of_path(*options.output) : std::nullopt;
        check(options.output_format == named.value_or(kovalde::OutputFormat::Ihex),
              "an output format that -o's extension does not name");
    }

    if (steps.crop)
        check_range(*steps.crop);
    if (steps.fill_range)
        check_range(*steps.fill_range);
    for (const auto& step : steps.checksums) {
        check_range(step.range);
        const std::uint64_t width = kovalde::checksum_width(step.kind);
        check(step.at + width <= kAddressSpaceEnd, "accepted a checksum stored past 4 GiB");
        check(step.at + width <= step.range.first || step.at > step.range.last,
              "accepted a checksum stored in its own range");
        check(step.kind != ChecksumKind::Crc32Stm32 ||
                  (step.range.last - step.range.first + 1) % 4 == 0,
              "accepted an STM32 CRC over a part of a word");
    }
    check(!steps.lpc || !steps.lpc->at || *steps.lpc->at + 32 <= kAddressSpaceEnd,
          "accepted an LPC vector table past 4 GiB");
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
    check(options.image.max_size >= 1 && options.image.max_size <= kovalde::kAddressSpace,
          "maximum size out of range");
    check(options.addresses.size() == options.files.size(), "an address for other than each file");
    // --help and --version run whatever else the command line holds.
    if (options.help || options.version)
        return 0;
    check(!options.files.empty(), "accepted without an input file");
    check_values(options);

    // Every option given applies to this run, its formats and the options given with it, as its
    // row of the option table says.
    const kovalde::cli::RunShape run = options.shape();
    for (const OptionId id : options.given)
        check(kovalde::cli::applies(kovalde::cli::option_row(id), run),
              "accepted an option that its row says does not apply");

    // Standard input is read once at most, and a conversion needs an output for it.
    const auto standard_inputs = std::count(options.files.begin(), options.files.end(), "-");
    if (options.info) {
        check(standard_inputs <= 1, "accepted standard input twice with --info");
        return 0;
    }
    check(!options.output || !options.output->empty(), "accepted an empty --output");
    check(standard_inputs == 0 || options.output, "accepted standard input without --output");
    check(standard_inputs <= 1 || !options.merge(), "accepted standard input twice in a merge");
    return 0;
}
