/*
 * Turns the text of option values into numbers, address ranges and the LPC step, and throws
 * UsageError for text that does not fit. The digits all go through read_number(), which knows no
 * signs or suffixes: its callers strip those first and hand over the original text for the
 * messages. A range is not fully checked here, since its order and the 4 GiB limit are left to
 * check_options().
 */
#include "cli/option_values.h"

#include <string_view>
#include <vector>

#include "cli/suggestion.h"
#include "cli/usage_error.h"

namespace kovalde::cli {
namespace {

// Reads the number in `digits`, naming `text` (where it came from) in messages.
std::uint64_t read_number(const std::string& digits, const std::string& text, std::uint64_t max,
                          const char* what) {
    // "0x" alone is too short to count as hexadecimal, so it is read as decimal and refused at the
    // 'x'. A leading zero does not mean octal: "010" is ten.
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
        // The radix stands for "no digit": a character that matches no branch below keeps it and
        // is refused.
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
        // `value` is at most `max` before each step, and the limit is tested only after the
        // multiplication. So `max` must stay below 2^60, or a hexadecimal step could wrap around
        // before the test sees it.
        value = value * radix + digit;
        if (value > max) {
            throw UsageError("'" + text + "' is too large for " + what);
        }
    }
    return value;
}

}  // namespace

std::uint64_t parse_number(const std::string& text, std::uint64_t max, const char* what) {
    return read_number(text, text, max, what);
}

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
    // A suffix may follow hexadecimal digits too: "0x10K" is 16 * 1024 = 16384. "K" alone leaves
    // no digits and is refused as missing.
    const std::string digits = shift == 0 ? text : text.substr(0, text.size() - 1);
    // The limit is shifted down instead of testing the shifted value, so shifting back can neither
    // overflow nor pass `max`. With a `max` of 1000, "1K" has the limit 1000 >> 10 = 0 and is
    // refused.
    return read_number(digits, text, max >> shift, what) << shift;
}

std::int64_t parse_signed(const std::string& text, std::uint64_t max, const char* what) {
    const bool negative = !text.empty() && text[0] == '-';
    const bool sign = negative || (!text.empty() && text[0] == '+');
    // Only one sign is taken off, so "--5" is refused at its second dash. `max` must fit in
    // std::int64_t for the casts below to keep the value.
    const std::uint64_t magnitude = read_number(text.substr(sign ? 1 : 0), text, max, what);
    return negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

AddressRange parse_range(const std::string& start, const std::string& end,
                         const std::string& option) {
    AddressRange range;
    range.first = parse_number(start, kStepAddressMax, "start address");
    // An empty END takes this branch as well, and parse_number() reports it as missing.
    if (end.empty() || end[0] != '+') {
        range.last = parse_number(end, kStepAddressMax, "end address");
        return range;
    }
    const std::uint64_t length = read_number(end.substr(1), end, kStepAddressMax, "length");
    // A length of zero would put `last` below `first`, and with a start of 0 it would wrap to the
    // largest number.
    if (length == 0)
        throw UsageError(option + ": the range " + end + " holds no byte");
    // `last` is the last byte itself: 0x100 with +0x10 ends at 0x10F. Both parts are below 2^48,
    // so the sum cannot overflow.
    range.last = range.first + length - 1;
    return range;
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
        throw UsageError("unknown LPC family '" + family + "' (cortex-m or arm7)" +
                         did_you_mean(likely_meant(family, {"cortex-m", "arm7"})));
    // "arm7:" is refused for its missing address; only a text without a colon leaves the address
    // out.
    if (colon != std::string::npos)
        step.at =
            read_number(text.substr(colon + 1), text, kStepAddressMax, "vector table address");
    return step;
}

}  // namespace kovalde::cli
