#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kovalde::cli {

// "kovalde-cli: 42% of 64.0 MiB, 12.3 MiB/s", or without a total "kovalde-cli: 12.0 MiB,
// 12.3 MiB/s": what the progress line says after `seconds` with `read` bytes read.
std::string progress_text(std::uint64_t read, std::optional<std::uint64_t> total, double seconds);

// One line on a terminal that tells how far a run has read, rewritten in place. It shows only
// once the run has lasted `delay`, so that a quick run leaves no trace; clear() (and the
// destructor) wipes it. Nothing it does throws: a run's progress is never a reason for it to
// fail.
class ProgressLine {
  public:
    using Clock = std::chrono::steady_clock;
    // `write` puts text on the terminal as it is, "\r" included.
    ProgressLine(std::optional<std::uint64_t> total, std::function<void(std::string_view)> write,
                 Clock::duration delay = std::chrono::seconds(1));
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Called with the bytes read so far, from any thread.
    void update(std::uint64_t read) noexcept;
    void clear() noexcept;

  private:
    std::mutex mutex_;
    std::optional<std::uint64_t> total_;
    std::function<void(std::string_view)> write_;
    Clock::time_point started_;
    Clock::duration delay_;
    Clock::time_point shown_at_{};
    std::size_t shown_width_ = 0;  // of the line on the terminal; 0: none
};

// Whether standard error is a terminal (on Windows, a console).
bool standard_error_is_terminal();

// Writes `text` to standard error as it is and flushes it.
void write_standard_error(std::string_view text);

}  // namespace kovalde::cli
