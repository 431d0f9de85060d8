/*
 * Builds conversion requests and runs them for tests that hold a path, a stream or bytes. The
 * overloads taking encoder options turn these into a request through binary_to_hex and pass it to
 * the overloads taking a request. Those put the input in with with_input, then set the output, if
 * one is given, and call convert.
 */
#include "tests/support/conversions.h"

#include <utility>

#include "core/formats/hex_encoder.h"

namespace kovalde {
namespace {

namespace stdfs = std::filesystem;

// The request's one input is `input`, in the format the request gives it (raw binary when it
// gives none).
ConversionRequest with_input(const ConversionInput& input, ConversionRequest request,
                             const ProgressCallback& progress) {
    // A request without inputs gets one to fill in; of several, only the first is changed.
    if (request.inputs.empty())
        request.inputs.emplace_back();
    RunInput& run = request.inputs.front();
    run.path = input.path;
    run.from_standard_input = input.from_standard_input;
    if (!run.format)
        run.format = InputFormat::Binary;
    // Replaces whatever callback the request carried, even when `progress` is empty.
    request.progress = progress;
    return request;
}

ConversionRequest binary_to_hex(const EncoderOptions& options) {
    ConversionRequest request;
    // The path stays empty until with_input sets it. The base address belongs to the input, the
    // record size to the output.
    request.inputs.push_back({{}, false, InputFormat::Binary, options.base_address, {}});
    request.output.record_size = options.record_size;
    return request;
}

}  // namespace

std::string hex_of(const std::vector<std::uint8_t>& bytes, EncoderOptions options) {
    return encode_hex(bytes.data(), bytes.size(), options);
}

ConversionRequest request_of(InputFormat input, OutputFormat output) {
    ConversionRequest request;
    // No base address is set here, unlike in binary_to_hex, which always gives one.
    request.inputs.push_back({{}, false, input, std::nullopt, {}});
    request.output.format = output;
    return request;
}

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
    // Set after with_input, so it replaces an output path already in the request.
    request.output.path = output;
    return convert(request);
}

Outcome convert_to(const ConversionInput& input, fs::File& output, ConversionRequest request,
                   const ProgressCallback& progress) {
    request = with_input(input, std::move(request), progress);
    // Only the pointer is kept: the caller still owns the file, which must stay alive until
    // convert returns.
    request.output.file = &output;
    return convert(request);
}

}  // namespace kovalde
