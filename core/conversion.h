#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/file_system.h"
#include "core/hex_encoder.h"
#include "core/outcome.h"

namespace kovalde {

// Called after each block of input has been read and its text written, with the number of input
// bytes read so far.
using ProgressCallback = std::function<void(std::uint64_t bytes_read)>;

// Converts the file at `input` into Intel HEX in the .hex file beside it (hex_path_for).
//
// The text is written to a temporary file in the same folder, flushed to stable storage and only
// then put in place of the .hex in one atomic step, so a .hex already there is either replaced
// whole or left exactly as it was, and no temporary file outlives the run. Before that step the
// input is read a second time and compared with what was converted: a file that changed in the
// meantime, by any means, is a read error. Both files are closed when this returns.
Outcome convert_file(const std::filesystem::path& input, const EncoderOptions& options = {},
                     const ProgressCallback& progress = {});

// The same, writing to `output` instead of the .hex beside the input. A symbolic link is followed
// and the file it leads to replaced; a character device or a pipe is written into as it is.
Outcome convert_file(const std::filesystem::path& input, const std::filesystem::path& output,
                     const EncoderOptions& options = {}, const ProgressCallback& progress = {});

// The same, writing the text straight to an open file such as standard output. Refused before
// anything is written when `output` is the input's own file.
Outcome convert_to(const std::filesystem::path& input, fs::File& output,
                   const EncoderOptions& options = {}, const ProgressCallback& progress = {});

}  // namespace kovalde
