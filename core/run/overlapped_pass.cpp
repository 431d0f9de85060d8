#include "core/run/overlapped_pass.h"

#include <memory>
#include <system_error>
#include <thread>

#include "core/run/background_writer.h"

namespace kovalde {

namespace {

bool overlap_pays(const std::optional<std::uint64_t>& input_size) {
    if (input_size && *input_size < kOverlapFrom)
        return false;
    // 0 when the system does not say.
    return std::thread::hardware_concurrency() != 1;
}

}  // namespace

bool pass_overlapped(InputReader& reader, OutputPlan& plan, fs::File& output,
                     const std::optional<std::uint64_t>& input_size,
                     const ConversionRequest& request, const ConfirmReading& confirm) {
    if (output_needs(request.output_format).image || !overlap_pays(input_size))
        return false;
    std::optional<BackgroundWriter> background;
    try {
        background.emplace(output);
    } catch (const std::system_error&) {
        return false;  // no thread to be had: the run goes on with one
    }
    const std::unique_ptr<OutputWriter> writer = plan.open_text(*background);
    std::optional<std::uint64_t> digest;
    try {
        digest = reader.read(*writer, request.progress);
        writer->finish();
    } catch (...) {
        // The blocks handed over so far come before the failure: their own failure comes first.
        background->wait();
        throw;
    }
    background->end_with_sync();
    try {
        confirm(digest);
    } catch (...) {
        background->wait();
        throw;
    }
    background->wait();
    return true;
}

}  // namespace kovalde
