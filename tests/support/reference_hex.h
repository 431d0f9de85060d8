#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kovalde::testing {

// Intel HEX text of `data` written the slow, obvious way, one field at a time through snprintf:
// records of `record_size` bytes cut from the start, none crossing a 64 KiB boundary, an extended
// linear address record before the first data record of each segment other than 0, and the end
// record. Shares no code with the product's encoder, so the tests can hold that encoder to it.
std::string reference_hex(const std::vector<std::uint8_t>& data, unsigned record_size,
                          std::uint32_t base_address);

}  // namespace kovalde::testing
