#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/run/conversion_request.h"

namespace kovalde::cli {

// The lines that -v writes on standard error, after "kovalde-cli: NAME: ".

// One input: the format it is read in and why, its size, where its data lies and its start
// address. `by_at` says that --at gave its format.
//   "ELF (its content), 70144 bytes, data 0x08000000 to 0x0801FFFF (131072 bytes), start
//   0x08000131"
std::string input_line(const InputSeen& seen, bool by_at);

// The output: its format, the bytes written (when known) or that it went to standard output,
// and the time the run took.
//   "wrote Intel HEX, 184330 bytes in 0.02 s"
std::string output_line(OutputFormat format, bool to_standard_output,
                        std::optional<std::uint64_t> bytes, double seconds);

}  // namespace kovalde::cli
