#pragma once

#include <cstdint>
#include <string>

#include "core/run/conversion_request.h"

namespace kovalde::cli {

// The values of options as the command line gives them. Each throws UsageError that quotes the
// text and says what it should have been.

// Addresses of the image's steps are read up to this, so that one past 4 GiB is refused with the
// range it belongs to.
inline constexpr std::uint64_t kStepAddressMax = 0xFFFFFFFFFFFF;

// A decimal or "0x"-prefixed hexadecimal number of at most `max`.
std::uint64_t parse_number(const std::string& text, std::uint64_t max, const char* what);

// A number of bytes, with an optional K, M or G for KiB, MiB or GiB.
std::uint64_t parse_size(const std::string& text, std::uint64_t max, const char* what);

// A number with an optional '-' or '+' in front, of at most `max` either way.
std::int64_t parse_signed(const std::string& text, std::uint64_t max, const char* what);

// START and END (its last byte, included), or START and +LENGTH. `option` names the option in
// messages. Whether the range lies within 4 GiB is checked with the other options.
AddressRange parse_range(const std::string& start, const std::string& end,
                         const std::string& option);

// FAMILY[:ADDR] of --lpc-checksum.
LpcStep parse_lpc(const std::string& text);

}  // namespace kovalde::cli
