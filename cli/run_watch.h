#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/cli_options.h"
#include "cli/progress_line.h"
#include "core/run/conversion_request.h"

namespace kovalde::cli {

// What a user sees of one run while it goes and once it is done: with -v a line for each input
// and one for the output; on a terminal, unless -q, the progress line of a run that lasts.
// It must outlive the run of the request it watches.
class RunWatch {
  public:
    // `first` is the index in options.files of the request's first input.
    RunWatch(ConversionRequest& request, const CliOptions& options, std::size_t first);
    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;

    // After the run: the progress line wiped, before any note or error; with -v, when the run
    // wrote its output, the output's line. `output` is the file written, none for standard output.
    void finish(bool written, OutputFormat format,
                const std::optional<std::filesystem::path>& output);

  private:
    void seen(const InputSeen& seen);

    const CliOptions& options_;
    std::size_t first_;
    std::chrono::steady_clock::time_point started_;
    std::unique_ptr<ProgressLine> progress_;
};

// The sum of the sizes of a request's inputs, when each is a regular file.
std::optional<std::uint64_t> total_input_size(const ConversionRequest& request);

}  // namespace kovalde::cli
