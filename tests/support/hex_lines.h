#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kovalde::testing {

// One Intel HEX line with the right length byte and checksum, ended by CR LF: the plain way,
// through snprintf, to build inputs for the HEX reader.
std::string hex_line(std::uint8_t type, std::uint16_t address,
                     const std::vector<std::uint8_t>& data = {});

inline const std::string kHexEnd = ":00000001FF\r\n";

}  // namespace kovalde::testing
