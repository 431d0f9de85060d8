#include "cli/cli_options.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace kovalde::cli {

const char kUsage[] =
    "Usage: kovalde-cli [options] FILE...\n"
    "  or:  kovalde-cli [options] -o OUTPUT FILE|--at ADDR FILE...\n"
    "Converts each FILE, by default from binary to Intel HEX in FILE.hex beside it (the extension\n"
    "replaced; FILE.bin for binary output, FILE.srec for Motorola S-record). With -o and more\n"
    "than one FILE, merges them into one image in OUTPUT.\n"
    "\n"
    "  -I, --input-format F   binary (default), elf, ihex or srec\n"
    "  -O, --output-format F  ihex (default), srec or binary\n"
    "  -o, --output PATH      write to PATH instead; '-' is standard output\n"
    "      --record-size N    data bytes per HEX or S-record, 1 to 255 (default 32)\n"
    "      --base ADDR        address of a binary input's first byte (default 0), or where a\n"
    "                         binary output starts (default: the lowest address of the data)\n"
    "      --start ADDR       write this start address in the HEX or S-record output, in place\n"
    "                         of the one the input holds (an ELF file's entry point)\n"
    "      --fill BYTE        value of the gaps in a binary output, of --fill-range and of the\n"
    "                         gaps a checksum covers, or --info's whole image (default 0xFF)\n"
    "      --max-size N       refuse a binary output larger than N bytes; K, M and G multiply by\n"
    "                         1024, 1024^2 and 1024^3 (default 64M)\n"
    "      --info             convert nothing: show each FILE's address ranges (START and the\n"
    "                         last byte, END), their sizes and CRC-32s, the CRC-32 of the whole\n"
    "                         image with its gaps as --fill (that of the .bin that -O binary\n"
    "                         writes), the start address, and whether the LPC valid-user-code\n"
    "                         word is right (the first eight words sum to zero); each FILE in\n"
    "                         the format of -I, else recognised as a merge recognises it\n"
    "      --json             with --info: one JSON array, an object for each FILE\n"
    "  -h, --help             show this help\n"
    "      --version          show the version\n"
    "\n"
    "Merging and shaping the image:\n"
    "      --at ADDR FILE     FILE is raw binary, its first byte at ADDR; FILE is taken as it\n"
    "                         stands, whatever it starts with ('-' is standard input)\n"
    "      --offset N         move the image by N, which may be negative (as objcopy's\n"
    "                         --change-addresses), its start address too\n"
    "      --crop START END   keep only the data from START to END\n"
    "      --fill-range START END  fill the gaps from START to END with --fill\n"
    "      --crc32 START END AT        CRC-32 (as zlib, Ethernet, srec_cat -crc32-l-e)\n"
    "      --crc32-stm32 START END AT  CRC-32/MPEG-2 of little-endian 32-bit words, as the\n"
    "                         STM32 CRC unit computes it (srec_cat -STM32)\n"
    "      --crc16 START END AT        CRC-16/IBM-3740, also known as CRC-16/CCITT-FALSE\n"
    "                         (0x29B1 for '123456789'; srec_cat -crc16-b-e AT -broken)\n"
    "      --sum START END AT          the sum of the bytes, in 32 bits (srec_cat\n"
    "                         -checksum-positive-l-e AT 4 1)\n"
    "                         each computes the value over START to END, its gaps as --fill,\n"
    "                         and writes it at AT, little-endian\n"
    "      --big-endian       write the checksums big-endian\n"
    "      --lpc-checksum FAMILY[:ADDR]  set the NXP LPC valid-user-code word of the vector\n"
    "                         table at ADDR (default: the image's lowest address) so that its\n"
    "                         first eight words sum to zero: cortex-m sets word 7 (offset 0x1C),\n"
    "                         arm7 word 5 (offset 0x14)\n"
    "\n"
    "Numbers are decimal or 0x-hex. FILE '-' is standard input and needs -o; a file named '-'\n"
    "is './-'. An ELF file's loadable segments go out at their physical addresses, its entry\n"
    "point as the start address. S-record input (.srec, .s19, .s28, .s37, .mot) takes S1, S2\n"
    "and S3 records. Binary and text outputs only: the input's own format has nothing to add.\n"
    "\n"
    "In a merge each FILE keeps its own format: -I, when given, names it for all; else a FILE\n"
    "named .hex, .ihex or .ihx is Intel HEX, one named as S-record above is S-record, one that\n"
    "starts with the ELF magic number is ELF, and any other is raw binary, which needs --at.\n"
    "Data that two inputs give differently is an error; the same data is allowed. The start\n"
    "address comes from the one input that has one, or from --start. Then, in this order: the\n"
    "offset, the crop, the fill, the checksums in the order given, the LPC word; each works on\n"
    "the addresses after the offset, and every END is the range's last byte, included.\n"
    "Exit status: 0 when every file was converted, 1 when any failed, 2 for a usage error.\n"
    "With --info, '-' needs no -o, and the exit status is 0 when every file was shown.\n";

void refuse_same_format(const CliOptions& options) {
    if (!same_format(options.input_format, options.output_format))
        return;
    switch (options.output_format) {
        case OutputFormat::Binary:
            throw UsageError("binary input and binary output: there is nothing to convert");
        case OutputFormat::Ihex:
            throw UsageError(
                "Intel HEX input and Intel HEX output: there is nothing to convert (-O binary "
                "makes a binary image)");
        case OutputFormat::Srec:
            break;
    }
    throw UsageError(
        "S-record input and S-record output: there is nothing to convert (-O binary makes a "
        "binary image)");
}

namespace {

// Reads the number in `digits`, naming `text` (where it came from) in messages.
std::uint64_t read_number(const std::string& digits, const std::string& text, std::uint64_t max,
                          const char* what) {
    const bool hex =
        digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    const unsigned radix = hex ? 16 : 10;
    const std::size_t start = hex ? 2 : 0;
    if (digits.size() == start) {
        throw UsageError(std::string("missing ") + what);
    }
    std::uint64_t value = 0;
    for (std::size_t i = start; i < digits.size(); ++i) {
        const char c = digits[i];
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

// A number of bytes, with an optional K, M or G for KiB, MiB or GiB.
std::uint64_t parse_size(const std::string& text, std::uint64_t max, const char* what) {
    unsigned shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
            case 'k':
                shift = 10;
                break;
            case 'M':
            case 'm':
                shift = 20;
                break;
            case 'G':
            case 'g':
                shift = 30;
                break;
            default:
                break;
        }
    }
    const std::string digits = shift == 0 ? text : text.substr(0, text.size() - 1);
    return read_number(digits, text, max >> shift, what) << shift;
}

InputFormat parse_input_format(const std::string& name) {
    if (name == "binary")
        return InputFormat::Binary;
    if (name == "elf")
        return InputFormat::Elf;
    if (name == "ihex")
        return InputFormat::Ihex;
    if (name == "srec")
        return InputFormat::Srec;
    throw UsageError("unknown input format '" + name + "' (binary, elf, ihex or srec)");
}

OutputFormat parse_output_format(const std::string& name) {
    if (name == "ihex")
        return OutputFormat::Ihex;
    if (name == "binary")
        return OutputFormat::Binary;
    if (name == "srec")
        return OutputFormat::Srec;
    throw UsageError("unknown output format '" + name + "' (ihex, srec or binary)");
}

// Addresses of the image steps are read up to this, so that one past 4 GiB is the run's to
// refuse with the range it belongs to.
constexpr std::uint64_t kStepAddressMax = 0xFFFFFFFFFFFF;

// A signed number: an optional '-' or '+', then a number of at most `max`.
std::int64_t parse_signed(const std::string& text, std::uint64_t max, const char* what) {
    const bool negative = !text.empty() && text[0] == '-';
    const bool sign = negative || (!text.empty() && text[0] == '+');
    const std::uint64_t magnitude = read_number(text.substr(sign ? 1 : 0), text, max, what);
    return negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

LpcStep parse_lpc(const std::string& text) {
    const auto colon = text.find(':');
    const std::string family = text.substr(0, colon);
    LpcStep step;
    if (family == "cortex-m")
        step.family = LpcFamily::CortexM;
    else if (family == "arm7")
        step.family = LpcFamily::Arm7;
    else
        throw UsageError("unknown LPC family '" + family + "' (cortex-m or arm7)");
    if (colon != std::string::npos)
        step.at =
            read_number(text.substr(colon + 1), text, kStepAddressMax, "vector table address");
    return step;
}

}  // namespace

std::uint64_t parse_number(const std::string& text, std::uint64_t max, const char* what) {
    return read_number(text, text, max, what);
}

bool CliOptions::image_run() const {
    return merge() || steps.any() ||
           std::any_of(addresses.begin(), addresses.end(),
                       [](const auto& address) { return address.has_value(); });
}

CliOptions parse_arguments(const std::vector<std::string>& arguments) {
    CliOptions options;
    bool only_files = false;
    // Options that only some formats use, remembered to refuse them with the others.
    const char* record_size_given = nullptr;
    const char* base_given = nullptr;
    const char* start_given = nullptr;
    const char* fill_given = nullptr;
    const char* max_size_given = nullptr;
    const char* output_given = nullptr;
    const char* output_format_given = nullptr;
    const char* at_given = nullptr;
    std::string first_step;  // the first option that works on the image, for --info's refusal

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (only_files || argument == "-" || argument.empty() || argument[0] != '-') {
            options.files.push_back(argument);
            options.addresses.emplace_back();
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
        // The values after the first, which only come as arguments of their own.
        const auto take_more = [&](const char* what) -> std::string {
            if (i + 1 >= arguments.size())
                throw UsageError("option '" + name + "' needs " + what);
            return arguments[++i];
        };
        const auto take_range = [&](const char* what) {
            AddressRange range;
            range.first = parse_number(take_value(), kStepAddressMax, "start address");
            range.last = parse_number(take_more(what), kStepAddressMax, "end address");
            return range;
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
            output_given = "--output";
            if (options.output->empty())
                throw UsageError("the output path is empty");
        } else if (name == "-I" || name == "--input-format") {
            options.input_format = parse_input_format(take_value());
            options.input_format_given = true;
        } else if (name == "-O" || name == "--output-format") {
            options.output_format = parse_output_format(take_value());
            output_format_given = "--output-format";
        } else if (name == "--record-size") {
            const auto size = parse_number(take_value(), kMaxRecordSize, "record size");
            if (size < kMinRecordSize)
                throw UsageError("the record size must be 1 to 255");
            options.encoder.record_size = static_cast<unsigned>(size);
            record_size_given = "--record-size";
        } else if (name == "--base") {
            const auto base =
                static_cast<std::uint32_t>(parse_number(take_value(), 0xFFFFFFFF, "base address"));
            options.encoder.base_address = base;
            options.image.base = base;
            base_given = "--base";
        } else if (name == "--start") {
            options.start_address =
                static_cast<std::uint32_t>(parse_number(take_value(), 0xFFFFFFFF, "start address"));
            start_given = "--start";
        } else if (name == "--fill") {
            options.image.fill =
                static_cast<std::uint8_t>(parse_number(take_value(), 0xFF, "fill byte"));
            fill_given = "--fill";
        } else if (name == "--info") {
            refuse_value();
            options.info = true;
        } else if (name == "--json") {
            refuse_value();
            options.json = true;
        } else if (name == "--max-size") {
            options.image.max_size = parse_size(take_value(), kAddressSpace, "maximum size");
            if (options.image.max_size == 0)
                throw UsageError("the maximum size must be at least 1 byte");
            max_size_given = "--max-size";
        } else if (name == "--at") {
            const auto address =
                static_cast<std::uint32_t>(parse_number(take_value(), 0xFFFFFFFF, "address"));
            // The next argument is the file, whatever it looks like.
            options.files.push_back(take_more("an address and a file"));
            options.addresses.emplace_back(address);
            at_given = "--at";
        } else if (name == "--offset") {
            options.steps.offset = parse_signed(take_value(), 0xFFFFFFFF, "offset");
        } else if (name == "--crop") {
            options.steps.crop = take_range("a start and an end address");
        } else if (name == "--fill-range") {
            options.steps.fill_range = take_range("a start and an end address");
        } else if (name == "--crc32" || name == "--crc32-stm32" || name == "--crc16" ||
                   name == "--sum") {
            ChecksumStep step;
            step.kind = name == "--crc32"         ? ChecksumKind::Crc32
                        : name == "--crc32-stm32" ? ChecksumKind::Crc32Stm32
                        : name == "--crc16"       ? ChecksumKind::Crc16
                                                  : ChecksumKind::Sum;
            step.range = take_range("a start address, an end address and where to store it");
            step.at =
                parse_number(take_more("a start address, an end address and where to store it"),
                             kStepAddressMax, "checksum address");
            options.steps.checksums.push_back(step);
        } else if (name == "--big-endian") {
            refuse_value();
            options.steps.big_endian = true;
        } else if (name == "--lpc-checksum") {
            options.steps.lpc = parse_lpc(take_value());
        } else {
            throw UsageError("unknown option '" + name + "'");
        }
        const char* const steps[] = {"--offset", "--crop",        "--fill-range",
                                     "--crc32",  "--crc32-stm32", "--crc16",
                                     "--sum",    "--big-endian",  "--lpc-checksum"};
        if (first_step.empty() &&
            std::find(std::begin(steps), std::end(steps), name) != std::end(steps))
            first_step = name;
    }

    if (options.help || options.version)
        return options;
    if (options.files.empty())
        throw UsageError("no input file");
    if (options.json && !options.info)
        throw UsageError("--json applies to --info only");
    if (options.info) {
        // Nothing is converted: what makes, names or shapes an output has no place here.
        for (const char* given :
             {output_given, output_format_given, record_size_given, start_given, max_size_given,
              at_given, first_step.empty() ? nullptr : first_step.c_str()}) {
            if (given)
                throw UsageError(std::string(given) +
                                 " does not apply to --info, which converts nothing");
        }
        if (base_given && options.input_format != InputFormat::Binary)
            throw UsageError(
                "--base applies to binary input only: this input holds its own "
                "addresses");
        if (std::count(options.files.begin(), options.files.end(), "-") > 1)
            throw UsageError("standard input ('-') can be read only once");
        return options;
    }
    std::size_t standard_inputs = 0;
    for (const auto& file : options.files) {
        if (file != "-")
            continue;
        if (!options.output)
            throw UsageError("standard input ('-') needs --output: a path, or '-'");
        ++standard_inputs;
    }
    if (options.merge() && standard_inputs > 1)
        throw UsageError("standard input ('-') can be read only once");

    // Raw bytes in and out is a misplaced -O, unless the image is worked on; the text formats in
    // and out are refused by the program (refuse_same_format), after the command line has been
    // read.
    if (options.input_format == InputFormat::Binary &&
        options.output_format == OutputFormat::Binary && !options.image_run())
        refuse_same_format(options);
    const bool text_out = options.output_format != OutputFormat::Binary;
    const bool binary_in = options.input_format == InputFormat::Binary;
    for (const char* given : {record_size_given, start_given}) {
        if (given && !text_out)
            throw UsageError(std::string(given) + " applies to Intel HEX and S-record output only");
    }
    // The LPC word is little-endian whatever is asked: without a checksum the option does nothing.
    if (options.steps.big_endian && options.steps.checksums.empty())
        throw UsageError("--big-endian applies to --crc32, --crc32-stm32, --crc16 and --sum only");
    const bool fill_used = options.steps.fill_range || !options.steps.checksums.empty();
    if (fill_given && text_out && !fill_used)
        throw UsageError("--fill applies to binary output only");
    if (max_size_given && text_out)
        throw UsageError("--max-size applies to binary output only");
    if (options.merge()) {
        // Each binary input of a merge has its own address.
        if (base_given && text_out)
            throw UsageError(
                "--base sets where a binary output starts; a binary input of a merge takes its "
                "address with --at ADDR FILE");
    } else if (base_given && !binary_in && text_out) {
        throw UsageError(
            "--base applies to binary input or binary output only: this input holds its own "
            "addresses");
    }
    return options;
}

}  // namespace kovalde::cli
