#include "cli/option_checks.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "cli/format_names.h"
#include "core/formats/checksums.h"
#include "core/formats/hex_number.h"

namespace kovalde::cli {
namespace {

// The address space that every address of the image lies in.
constexpr std::uint64_t kAddressSpaceEnd = std::uint64_t{1} << 32;

std::string address_text(std::uint64_t address) {
    return "0x" + hex_number(address, 8);
}

std::string range_text(const AddressRange& range) {
    return address_text(range.first) + " to " + address_text(range.last);
}

// "binary", "ELF", "Intel HEX", "S-record".
template <typename Format>
std::string display_name(Format format) {
    return std::string(format_row(format).title);
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items, const char* last_join = " and ") {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += i + 1 == items.size() ? last_join : ", ";
        text += items[i];
    }
    return text;
}

// What an option that does not serve `mode` applies to, from its row: "Intel HEX and S-record
// output", "binary input or binary output", "binary output, --fill-range and --sum".
std::string what_it_serves(const OptionRow& row, RunMode mode) {
    std::vector<std::string> outputs;
    std::vector<std::string> inputs;
    for (const FormatRow& format : format_table()) {
        if (format.output && row.outputs.has(*format.output))
            outputs.push_back(display_name(*format.output));
        if (format.input && row.inputs.has(*format.input))
            inputs.push_back(display_name(*format.input));
    }
    std::string served = listed(outputs) + " output";
    if (!inputs.empty() && mode == RunMode::Info)
        served = listed(inputs, " or ") + " input";
    else if (!inputs.empty() && mode == RunMode::Convert)
        served = listed(inputs, " or ") + " input or " + served;
    std::vector<std::string> items{served};
    for (const OptionRow& other : kOptionTable)
        if (row.also_with.has(other.id))
            items.push_back(option_name(other));
    return listed(items);
}

// Every option given has a meaning in this run, as its row says.
void check_given(const CliOptions& options) {
    const RunShape run = options.shape();
    for (const OptionId id : options.given) {
        const OptionRow& row = option_row(id);
        const std::string name = option_name(row);
        if (!applies_in_mode(row, run.mode)) {
            if (run.mode == RunMode::Info)
                throw UsageError(name + " does not apply to --info, which converts nothing");
            throw UsageError(name + " applies to --info only");
        }
        if (!serves_run(row, run)) {
            // Each binary input of a merge has its own address.
            if (id == OptionId::Base && run.mode == RunMode::Merge)
                throw UsageError(
                    "--base sets where a binary output starts; a binary input of a merge takes "
                    "its address with --at ADDR FILE");
            std::string message = name + " applies to " + what_it_serves(row, run.mode) + " only";
            if (id == OptionId::Base)
                message += ": this input holds its own addresses";
            else if (options.output_format_from == OutputFormatFrom::Extension)
                message += ", and -o " + *options.output + " names " +
                           display_name(options.output_format) +
                           " output (-O chooses another format)";
            throw UsageError(message);
        }
        if (!needs_met(row, run.given)) {
            // The LPC word is little-endian whatever is asked: without a checksum --big-endian
            // would do nothing.
            std::vector<std::string> needed;
            for (const OptionRow& other : kOptionTable)
                if (row.needs.has(other.id))
                    needed.push_back(option_name(other));
            throw UsageError(name + " applies to " + listed(needed) + " only");
        }
    }
}

void check_standard_input(const CliOptions& options) {
    const auto count = std::count(options.files.begin(), options.files.end(), "-");
    if (count > 0 && !options.info && !options.output)
        throw UsageError("standard input ('-') needs --output: a path, or '-'");
    // Several FILEs with -o are one merge; without -o, each would need its own output.
    if (count > 1 && (options.info || options.merge()))
        throw UsageError("standard input ('-') can be read only once");
}

void check_range(const AddressRange& range, OptionId option) {
    if (range.first > range.last)
        throw UsageError(option_name(option) + ": the range " + range_text(range) +
                         " ends before it starts");
    if (range.last >= kAddressSpaceEnd)
        throw UsageError(option_name(option) + ": the range " + range_text(range) +
                         " goes past 4 GiB");
}

// The addresses of the steps, which the run would refuse only after reading every input.
void check_steps(const ImageSteps& steps) {
    if (steps.crop)
        check_range(*steps.crop, OptionId::Crop);
    if (steps.fill_range)
        check_range(*steps.fill_range, OptionId::FillRange);
    for (const ChecksumStep& step : steps.checksums) {
        const OptionId option = checksum_option(step.kind);
        check_range(step.range, option);
        const std::string stored = option_name(option) + ": the " + checksum_name(step.kind) +
                                   " at " + address_text(step.at);
        const std::uint64_t width = checksum_width(step.kind);
        if (step.at > kAddressSpaceEnd - width)
            throw UsageError(stored + " goes past 4 GiB");
        // Stored just below the range, its last bytes fall into it.
        if (step.at <= step.range.last && step.at + width > step.range.first)
            throw UsageError(stored + (step.at < step.range.first ? " runs into" : " lies inside") +
                             " its own range " + range_text(step.range));
        const std::uint64_t size = step.range.last - step.range.first + 1;
        if (step.kind == ChecksumKind::Crc32Stm32 && size % 4 != 0)
            throw UsageError(option_name(option) +
                             ": the STM32 CRC takes whole 32-bit words, and the range " +
                             range_text(step.range) + " holds " + std::to_string(size) + " bytes");
    }
    if (steps.lpc && steps.lpc->at && *steps.lpc->at > kAddressSpaceEnd - 32)
        throw UsageError(option_name(OptionId::LpcChecksum) + ": the vector table at " +
                         address_text(*steps.lpc->at) + " goes past 4 GiB");
}

}  // namespace

void check_options(const CliOptions& options) {
    if (options.help || options.version)
        return;
    if (options.files.empty())
        throw UsageError("no input file");
    check_given(options);
    if (options.verbose && options.quiet)
        throw UsageError("--verbose and --quiet ask for opposite things; give one of them");
    check_standard_input(options);
    check_steps(options.steps);
}

}  // namespace kovalde::cli
