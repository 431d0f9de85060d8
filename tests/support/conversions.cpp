#include "tests/support/conversions.h"

#include <utility>

namespace kovalde {
namespace {

namespace stdfs = std::filesystem;

ConversionRequest with_input(const ConversionInput& input, ConversionRequest request,
                             const ProgressCallback& progress) {
    request.input = input.path;
    request.from_standard_input = input.from_standard_input;
    request.progress = progress;
    return request;
}

ConversionRequest binary_to_hex(const EncoderOptions& options) {
    ConversionRequest request;
    request.encoder = options;
    return request;
}

}  // namespace

ConversionInput ConversionInput::standard_input() {
    ConversionInput input{stdfs::path()};
    input.from_standard_input = true;
    return input;
}

Outcome convert_file(const stdfs::path& input, const EncoderOptions& options,
                     const ProgressCallback& progress) {
    return convert_file(ConversionInput(input), binary_to_hex(options), progress);
}

Outcome convert_file(const stdfs::path& input, const stdfs::path& output,
                     const EncoderOptions& options, const ProgressCallback& progress) {
    return convert_file(ConversionInput(input), output, binary_to_hex(options), progress);
}

Outcome convert_to(const stdfs::path& input, fs::File& output, const EncoderOptions& options,
                   const ProgressCallback& progress) {
    return convert_to(ConversionInput(input), output, binary_to_hex(options), progress);
}

Outcome convert_file(const ConversionInput& input, ConversionRequest request,
                     const ProgressCallback& progress) {
    return convert(with_input(input, std::move(request), progress));
}

Outcome convert_file(const ConversionInput& input, const stdfs::path& output,
                     ConversionRequest request, const ProgressCallback& progress) {
    request = with_input(input, std::move(request), progress);
    request.output = output;
    return convert(request);
}

Outcome convert_to(const ConversionInput& input, fs::File& output, ConversionRequest request,
                   const ProgressCallback& progress) {
    request = with_input(input, std::move(request), progress);
    request.output_file = &output;
    return convert(request);
}

}  // namespace kovalde
