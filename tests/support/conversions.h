#pragma once

// The tests' shorthand for the core's one entry point, convert(): the calls the tests make most,
// each building its request.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/os/file_system.h"
#include "core/run/conversion.h"

namespace kovalde {

// What a conversion reads: a file by its path, or standard input.
struct ConversionInput {
    explicit ConversionInput(std::filesystem::path file) : path(std::move(file)) {}
    static ConversionInput standard_input();

    std::filesystem::path path;
    bool from_standard_input = false;
};

// The Intel HEX text of `bytes` from address 0: what a conversion of them writes.
std::string hex_of(const std::vector<std::uint8_t>& bytes, EncoderOptions options = {});

// A request to convert one input of `input` format into `output`; the input itself is given by
// the calls below.
ConversionRequest request_of(InputFormat input, OutputFormat output);

// Binary to Intel HEX with `options`: beside the input, into `output`, or into an open file.
Outcome convert_file(const std::filesystem::path& input, const EncoderOptions& options = {},
                     const ProgressCallback& progress = {});
Outcome convert_file(const std::filesystem::path& input, const std::filesystem::path& output,
                     const EncoderOptions& options = {}, const ProgressCallback& progress = {});
Outcome convert_to(const std::filesystem::path& input, fs::File& output,
                   const EncoderOptions& options = {}, const ProgressCallback& progress = {});

// What `request` asks, of `input`: beside it, into `output`, or into an open file.
Outcome convert_file(const ConversionInput& input, ConversionRequest request,
                     const ProgressCallback& progress = {});
Outcome convert_file(const ConversionInput& input, const std::filesystem::path& output,
                     ConversionRequest request, const ProgressCallback& progress = {});
Outcome convert_to(const ConversionInput& input, fs::File& output, ConversionRequest request,
                   const ProgressCallback& progress = {});

}  // namespace kovalde
