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

// The lines of a text of records, each without its CR LF; a line without CR LF fails the test.
std::vector<std::string> lines_of(const std::string& text);

// One S-record line of `type` ('0' to '9') with the right count byte and checksum, ended by CR LF,
// built the plain way: the address in as many bytes as the type's address has.
std::string srec_line(char type, std::uint32_t address, const std::vector<std::uint8_t>& data = {});

}  // namespace kovalde::testing
