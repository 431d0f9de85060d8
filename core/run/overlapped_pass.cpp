#include "core/run/overlapped_pass.h"

#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "core/run/background_writer.h"

namespace kovalde {

bool second_thread_pays(const std::optional<std::uint64_t>& input_size, unsigned processors,
                        const std::optional<double>& idle) {
    if (input_size && *input_size < kOverlapFrom)
        return false;
    if (processors == 1)
        return false;
    return !idle || *idle >= 0.5;
}

bool pass_overlapped(InputReader& reader, OutputPlan& plan, fs::File& output,
                     const std::optional<std::uint64_t>& input_size,
                     const ConversionRequest& request, const ConfirmReading& confirm) {
    if (output_needs(request.output.format).image)
        return false;
    if (request.second_thread ? !*request.second_thread
                              : !second_thread_pays(input_size, std::thread::hardware_concurrency(),
                                                    fs::idle_processors()))
        return false;
    // The last progress is reported again while the run waits for its writes, so that a caller
    // can leave the run from its callback then too.
    std::uint64_t reported = 0;
    ProgressCallback progress;
    std::function<void()> report_again;
    if (request.progress) {
        progress = [&](std::uint64_t bytes_read) {
            reported = bytes_read;
            request.progress(bytes_read);
        };
        report_again = [&] { request.progress(reported); };
    }
    std::optional<BackgroundWriter> background;
    try {
        background.emplace(output, std::move(report_again));
    } catch (const std::system_error&) {
        return false;  // no thread to be had: the run goes on with one
    }
    const std::unique_ptr<OutputWriter> writer = plan.open_text(*background);
    // A failure of the run (Failure, or a standard exception) waits for the blocks handed over
    // before it, whose own failure comes first. Anything else thrown leaves at once: the writer's
    // destructor drops what waits.
    const auto writes_first = [&](auto&& step) {
        try {
            step();
        } catch (const Failure&) {
            background->wait();
            throw;
        } catch (const std::exception&) {
            background->wait();
            throw;
        }
    };
    std::optional<std::uint64_t> digest;
    writes_first([&] {
        digest = reader.read(*writer, progress);
        writer->finish();
    });
    background->end_with_sync();
    writes_first([&] { confirm(digest); });
    background->wait();
    return true;
}

}  // namespace kovalde
