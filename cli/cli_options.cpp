/*
 * Turns the command line into a CliOptions. parse_arguments walks the arguments once, parts an
 * option's name from an attached value, finds its row in the option table, gathers as many values
 * as the row calls for and hands them to store, which converts them and fills the fields. Most
 * options overwrite what an earlier one of the same name set, while checksums and files pile up in
 * order. What depends on several options waits until the loop is over: the output format taken
 * from the path of -o, then check_options. image_run, mode and shape are worked out from the
 * finished fields, not stored.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "cli/format_names.h"
#include "cli/option_checks.h"
#include "cli/suggestion.h"

namespace kovalde::cli {
namespace {

// Whether `argument` would be read as an option: "--", or a name of kOptionTable, alone or with
// its value ("--output=x", "-ox").
bool is_option(const std::string& argument) {
    if (argument == "--")
        return true;
    // A lone "-" is standard input, so it counts as a FILE here.
    if (argument.size() < 2 || argument[0] != '-')
        return false;
    // "--output=x" is looked up as "--output"; without '=', find gives npos and substr takes the
    // whole argument. A name that is in no row is not an option here, even with its dash, so --at
    // accepts it as a FILE.
    const bool long_form = argument.rfind("--", 0) == 0;
    return find_option(long_form ? argument.substr(0, argument.find('='))
                                 : argument.substr(0, 2)) != nullptr;
}

// Leaves by the throw on every path, so parse_arguments can use its row pointer after the call
// without testing it again.
[[noreturn]] void refuse_unknown(const std::string& name) {
    // "--ouput" is held to the long names, "-i" to the short ones.
    const bool long_form = name.rfind("--", 0) == 0;
    std::vector<std::string_view> names;
    // The row must be taken by reference: the one-letter view made below points at row.short_name
    // itself and would dangle if row were a copy.
    for (const OptionRow& row : kOptionTable) {
        if (long_form && !row.long_name.empty())
            names.push_back(row.long_name);
        if (!long_form && row.short_name != '\0')
            names.push_back(std::string_view(&row.short_name, 1));
    }
    // The table holds names without dashes, so they are cut off before comparing: "--ouput" is
    // compared as "ouput". The dashes are handed to did_you_mean separately.
    const std::string_view typed = std::string_view(name).substr(long_form ? 2 : 1);
    throw UsageError("unknown option '" + name + "'" +
                     did_you_mean(likely_meant(typed, names), long_form ? "--" : "-"));
}

// Stores the values of one option; the values are as many as its row names.
void store(const OptionRow& row, const std::vector<std::string>& values, CliOptions& options) {
    // The limit is the largest value that 32 bits hold, so a number within it loses nothing in the
    // cast.
    const auto address = [&](std::size_t i, const char* what) {
        return static_cast<std::uint32_t>(parse_number(values[i], 0xFFFFFFFF, what));
    };
    const std::string name = option_name(row);
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // an OptionId added without one.
    switch (row.id) {
        case OptionId::Help:
            options.help = true;
            break;
        case OptionId::Version:
            options.version = true;
            break;
        case OptionId::EndOfOptions:
            break;  // the caller takes what follows as FILEs
        case OptionId::Output:
            if (values[0].empty())
                throw UsageError("the output path is empty");
            options.output = values[0];
            break;
        case OptionId::InputFormat:
            options.input_format = input_format_named(values[0]);
            // Binary is also the field's default, so this flag is what tells "-I binary" from no
            // -I at all.
            options.input_format_given = true;
            break;
        case OptionId::OutputFormat:
            options.output_format = output_format_named(values[0]);
            // Keeps the extension of -o from replacing this format after the loop, whichever of
            // the two options came first.
            options.output_format_from = OutputFormatFrom::Option;
            break;
        case OptionId::RecordSize: {
            const auto size = parse_number(values[0], kMaxRecordSize, "record size");
            if (size < kMinRecordSize)
                throw UsageError("the record size must be 1 to 255");
            options.encoder.record_size = static_cast<unsigned>(size);
            break;
        }
        case OptionId::VerilogWidth: {
            const auto width = parse_number(values[0], 8, "Verilog word width");
            // The limit of 8 still lets 0, 3, 5, 6 and 7 through, so the widths are tested one by
            // one.
            if (width != 1 && width != 2 && width != 4 && width != 8)
                throw UsageError("the Verilog word width must be 1, 2, 4 or 8");
            options.verilog_width = static_cast<unsigned>(width);
            break;
        }
        case OptionId::SwapBytes: {
            const auto width = parse_number(values[0], 8, "word size");
            if (width != 2 && width != 4 && width != 8)
                throw UsageError("the words of --swap-bytes are 2, 4 or 8 bytes");
            options.steps.swap_bytes = static_cast<unsigned>(width);
            break;
        }
        case OptionId::Split: {
            // Parted at the first colon: "2:0" gives N "2" and I "0", while "2:0:1" leaves "0:1"
            // for parse_number to judge as I.
            const std::size_t colon = values[0].find(':');
            if (colon == std::string::npos)
                throw UsageError("--split takes N:I, byte I of every N bytes (such as 2:0)");
            SplitStep split;
            split.every = static_cast<unsigned>(
                parse_number(values[0].substr(0, colon), 0xFFFF, "--split's N"));
            split.keep = static_cast<unsigned>(
                parse_number(values[0].substr(colon + 1), 0xFFFF, "--split's I"));
            if (split.every < 2 || split.keep >= split.every)
                throw UsageError("--split N:I keeps byte I (0 to N-1) of every N, N at least 2");
            options.steps.split = split;
            break;
        }
        case OptionId::CName:
            options.c_name = values[0];
            break;
        case OptionId::Base:
            // One option sets two fields, as the HEX encoder and the binary image each have their
            // own base and a later -O may still decide which output is written.
            options.encoder.base_address = address(0, "base address");
            options.image.base = options.encoder.base_address;
            break;
        case OptionId::Start:
            options.start_address = address(0, "start address");
            break;
        case OptionId::Fill:
            options.image.fill =
                static_cast<std::uint8_t>(parse_number(values[0], 0xFF, "fill byte"));
            break;
        case OptionId::MaxSize:
            options.image.max_size = parse_size(values[0], kAddressSpace, "maximum size");
            if (options.image.max_size == 0)
                throw UsageError("the maximum size must be at least 1 byte");
            break;
        case OptionId::Info:
            options.info = true;
            break;
        case OptionId::Json:
            options.json = true;
            break;
        case OptionId::Verbose:
            options.verbose = true;
            break;
        case OptionId::Quiet:
            options.quiet = true;
            break;
        case OptionId::At:
            // files and addresses grow together, so that addresses[i] belongs to files[i]. A plain
            // FILE adds an empty entry in parse_arguments for the same reason; adding to one
            // vector alone would shift the addresses onto other files.
            options.addresses.emplace_back(address(0, "address"));
            options.files.push_back(values[1]);
            break;
        case OptionId::Offset:
            options.steps.offset = parse_signed(values[0], 0xFFFFFFFF, "offset");
            break;
        case OptionId::Crop:
            options.steps.crop = parse_range(values[0], values[1], name);
            break;
        case OptionId::FillRange:
            options.steps.fill_range = parse_range(values[0], values[1], name);
            break;
        // The four checksums differ only in their kind. The result of checksum_kind is
        // dereferenced untested, so an id added to this case needs a kind there too.
        case OptionId::Crc32:
        case OptionId::Crc32Stm32:
        case OptionId::Crc16:
        case OptionId::Sum: {
            ChecksumStep step;
            step.kind = *checksum_kind(row.id);
            step.range = parse_range(values[0], values[1], name);
            step.at = parse_number(values[2], kStepAddressMax, "checksum address");
            // Appended, where --crop and --fill-range replace: several checksums may be asked for,
            // and they are kept in the order given.
            options.steps.checksums.push_back(step);
            break;
        }
        case OptionId::BigEndian:
            options.steps.big_endian = true;
            break;
        case OptionId::LpcChecksum:
            options.steps.lpc = parse_lpc(values[0]);
            break;
    }
}

}  // namespace

bool CliOptions::image_run() const {
    // has_value asks whether --at was used, not what address it gave, so "--at 0 a.bin" counts as
    // well.
    return merge() || steps.any() ||
           std::any_of(addresses.begin(), addresses.end(),
                       [](const auto& address) { return address.has_value(); });
}

RunMode CliOptions::mode() const {
    // Tested before the merge, so --info with -o and several files is still an Info run.
    if (info)
        return RunMode::Info;
    return merge() ? RunMode::Merge : RunMode::Convert;
}

RunShape CliOptions::shape() const {
    RunShape run;
    run.mode = mode();
    // Without -I the input keeps RunShape's own default; passing on input_format would claim
    // Binary although nobody named it.
    if (input_format_given)
        run.input = input_format;
    run.output = output_format;
    for (const OptionId id : given)
        run.given.add(id);
    return run;
}

CliOptions parse_arguments(const std::vector<std::string>& arguments) {
    CliOptions options;
    bool only_files = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // After "--" everything is a FILE, even "-o". An empty argument is kept as a FILE too, not
        // dropped.
        if (only_files || argument == "-" || argument.empty() || argument[0] != '-') {
            options.files.push_back(argument);
            options.addresses.emplace_back();
            continue;
        }

        // "--name=value" and "--name value" are both accepted; so are "-o PATH" and "-oPATH".
        std::string name = argument;
        // Unset and empty differ: "--output=" attaches an empty value, which counts as given,
        // while "--output" takes the next argument.
        std::optional<std::string> value;
        if (argument.rfind("--", 0) == 0) {
            const auto equals = argument.find('=');
            if (equals != std::string::npos) {
                // Only the first '=' parts name and value, so "--output=a=b" names the path "a=b".
                name = argument.substr(0, equals);
                value = argument.substr(equals + 1);
            }
        } else if (argument.size() > 2) {
            // All that follows the letter is its value, so short options cannot be run together:
            // "-vq" is -v with the value "q".
            name = argument.substr(0, 2);
            value = argument.substr(2);
        }
        const OptionRow* row = find_option(name);
        if (!row)
            refuse_unknown(name);

        const std::size_t count = row->value_count();
        if (count == 0 && value)
            throw UsageError("option '" + name + "' takes no value");
        std::vector<std::string> values;
        if (value)
            values.push_back(*value);
        // An attached value is the first of several: "--crop=0x100 0x1FF" has START already and
        // takes END from the next argument. Values are taken even when they begin with '-', which
        // lets a negative offset through. Advancing i here keeps the outer loop from reading them
        // again as FILEs.
        while (values.size() < count) {
            if (i + 1 >= arguments.size())
                throw UsageError("option '" + name + "' needs " + std::string(row->arguments));
            values.push_back(arguments[++i]);
        }
        // The FILE of --at is taken as it stands, unless it is an option: then the FILE was
        // forgotten, and the option is meant as one.
        if (row->id == OptionId::At && is_option(values[1]))
            throw UsageError("option '" + name + "' needs " + std::string(row->arguments) +
                             ", and '" + values[1] + "' is an option (a file of that name is './" +
                             values[1] + "')");
        store(*row, values, options);
        // Repeated options are recorded each time, and "--" is recorded as well.
        options.given.push_back(row->id);
        if (row->id == OptionId::EndOfOptions)
            only_files = true;
    }

    // Without -O, -o's extension names the output format.
    if (options.output_format_from == OutputFormatFrom::Default && options.output) {
        // Done after the loop because -O may follow -o. "out.bin" chooses binary; "-" or an
        // extension not in the table leaves Intel HEX and Default in place.
        if (const auto format = output_format_of_path(*options.output)) {
            options.output_format = *format;
            options.output_format_from = OutputFormatFrom::Extension;
        }
    }
    // Comes last, so that the checks see all options together and the output format already
    // settled.
    check_options(options);
    return options;
}

}  // namespace kovalde::cli
