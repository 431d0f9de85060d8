/*
 * Connects one run to what its user sees on standard error. The constructor sets callbacks on the
 * request, so the run itself drives the display: byte counts go to the progress line, and with -v
 * the inputs seen become lines of text. Both share one terminal, so the progress line is cleared
 * before another line is printed. finish() comes last and reports the output with the time since
 * construction.
 */
#include "cli/run_watch.h"

#include <system_error>

#include "cli/console_output.h"
#include "cli/verbose_lines.h"

namespace kovalde::cli {

// One input of unknown size, such as standard input, makes the whole total unknown: a partial sum
// would let the progress pass 100%.
std::optional<std::uint64_t> total_input_size(const ConversionRequest& request) {
    std::uint64_t total = 0;
    for (const RunInput& input : request.inputs) {
        std::error_code error;
        if (input.from_standard_input || !std::filesystem::is_regular_file(input.path, error))
            return std::nullopt;
        const std::uintmax_t size = std::filesystem::file_size(input.path, error);
        if (error)
            return std::nullopt;
        total += size;
    }
    return total;
}

RunWatch::RunWatch(ConversionRequest& request, const CliOptions& options, std::size_t first)
    : options_(options), first_(first), started_(std::chrono::steady_clock::now()) {
    if (!options.quiet && standard_error_is_terminal()) {
        progress_ = std::make_unique<ProgressLine>(total_input_size(request), write_standard_error);
        // Set only once progress_ exists, so the callback needs no null check.
        request.progress = [this](std::uint64_t read) { progress_->update(read); };
    }
    if (options.verbose)
        request.seen = [this](const InputSeen& input) { seen(input); };
}

void RunWatch::seen(const InputSeen& input) {
    if (progress_)
        progress_->clear();
    // input.index counts within this request: with first_ at 2, index 1 is files[3].
    const std::size_t index = first_ + input.index;
    if (index >= options_.files.size())
        return;
    print_error_line("kovalde-cli: " + printable_name(options_.files[index]) + ": " +
                     input_line(input, options_.addresses[index].has_value()));
}

void RunWatch::finish(bool written, OutputFormat format,
                      const std::optional<std::filesystem::path>& output) {
    if (progress_)
        progress_->clear();
    if (!options_.verbose || !written)
        return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::optional<std::uint64_t> bytes;
    std::string name;
    if (output) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(*output, error);
        // A size that cannot be read leaves bytes empty, and the line then goes without a count.
        if (!error)
            bytes = size;
        name = printable_name(output->u8string()) + ": ";
    }
    print_error_line("kovalde-cli: " + name + output_line(format, !output, bytes, seconds));
}

}  // namespace kovalde::cli
