#pragma once

#include <filesystem>

#include "core/file_system.h"
#include "core/hex_encoder.h"
#include "core/outcome.h"

namespace kovalde {

// Converts the file at `input` into Intel HEX in the .hex file beside it (hex_path_for).
//
// The text is written to a temporary file in the same folder, flushed to stable storage and only
// then put in place of the .hex in one atomic step, so a .hex already there is either replaced
// whole or left exactly as it was, and no temporary file outlives the run. Both files are closed
// when this returns.
Outcome convert_file(const std::filesystem::path& input, const EncoderOptions& options = {});

// The same, writing to `output` instead of the .hex beside the input.
Outcome convert_file(const std::filesystem::path& input, const std::filesystem::path& output,
                     const EncoderOptions& options = {});

// The same, writing the text straight to an open file such as standard output.
Outcome convert_to(const std::filesystem::path& input, fs::File& output,
                   const EncoderOptions& options = {});

}  // namespace kovalde
