#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/conversion_request.h"
#include "core/file_system.h"
#include "core/hex_encoder.h"
#include "core/outcome.h"

namespace kovalde {

// Called after each block of input has been read and its text written, with the number of input
// bytes read so far; for ELF and HEX inputs, once, when the whole output is written.
using ProgressCallback = std::function<void(std::uint64_t bytes_read)>;

// What a conversion reads: a file by its path, or the process's standard input. Refers to the
// caller's path, which must outlive it.
class ConversionInput {
  public:
    ConversionInput(const std::filesystem::path& file) : path_(&file) {}
    static ConversionInput standard_input() { return ConversionInput(); }

    // Empty for standard input.
    const std::filesystem::path& path() const { return path_ ? *path_ : no_path(); }
    bool from_standard_input() const { return path_ == nullptr; }

  private:
    ConversionInput() = default;
    static const std::filesystem::path& no_path();

    const std::filesystem::path* path_ = nullptr;
};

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

// Any conversion that `request` names, with the same care: into the file beside the input that
// takes the output format's extension, into `output`, or straight into an open file.
//
// ELF and Intel HEX inputs are read at offsets and more than once, so standard input and pipes
// are first copied to a file without a name in the system's folder for temporary files. Everything
// that can be found wrong with such an input, and a binary image too large or starting above its
// data, is refused before any output exists. A binary image is built in a temporary file beside its
// target, or, for a device, a pipe or an open file, in a file without a name in the system's
// folder for temporary files and then copied out, after the input was found unchanged.
//
// Every failure, whatever was thrown, ends in the returned outcome; only what is not a standard
// exception passes through, after the run's temporary files are gone.
Outcome convert_file(const ConversionInput& input, const ConversionRequest& request,
                     const ProgressCallback& progress = {});
Outcome convert_file(const ConversionInput& input, const std::filesystem::path& output,
                     const ConversionRequest& request, const ProgressCallback& progress = {});
Outcome convert_to(const ConversionInput& input, fs::File& output, const ConversionRequest& request,
                   const ProgressCallback& progress = {});

}  // namespace kovalde
