/*
 * Shows how much has been read on a single line that rewrites itself with carriage returns and is
 * wiped at the end. update() may be called as often as the caller likes, since it skips calls that
 * come too soon. `shown_width_` links it with clear(): it says whether a line is on screen and how
 * many columns must be blanked, and the mutex guards it.
 */
#include "cli/progress_line.h"

#include <cstdio>
#include <iterator>
#include <utility>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kovalde::cli {
namespace {

// The line is rewritten no more often than this.
constexpr auto kRedraw = std::chrono::milliseconds(200);

std::string size_text(double bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB"};
    std::size_t unit = 0;
    // Stops at the last unit, so 2048 GiB stays "2048.0 GiB"; 1536 bytes become "1.5 KiB".
    while (bytes >= 1024 && unit + 1 < std::size(units)) {
        bytes /= 1024;
        ++unit;
    }
    char text[48];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f bytes", bytes);
    else
        std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
    return text;
}

}  // namespace

std::string progress_text(std::uint64_t read, std::optional<std::uint64_t> total, double seconds) {
    std::string text = "kovalde-cli: ";
    // A total that is unknown, zero or already passed gives the plain count instead, which avoids
    // a division by zero and more than 100%.
    if (total && *total > 0 && read <= *total) {
        // The cast cuts off the fraction, so 999 of 1000 bytes show as 99%.
        const auto percent =
            static_cast<unsigned>(static_cast<double>(read) * 100.0 / static_cast<double>(*total));
        text += std::to_string(percent) + "% of " + size_text(static_cast<double>(*total));
    } else {
        text += size_text(static_cast<double>(read));
    }
    if (seconds > 0)
        text += ", " + size_text(static_cast<double>(read) / seconds) + "/s";
    return text;
}

ProgressLine::ProgressLine(std::optional<std::uint64_t> total,
                           std::function<void(std::string_view)> write, Clock::duration delay)
    : total_(total), write_(std::move(write)), started_(Clock::now()), delay_(delay) {}

// May still call `write_`, so whatever that function uses must outlive this object.
ProgressLine::~ProgressLine() {
    clear();
}

void ProgressLine::update(std::uint64_t read) noexcept {
    try {
        // Held while `write_` runs, so `write_` must not call update() or clear() on the same
        // object.
        const std::lock_guard<std::mutex> lock(mutex_);
        const Clock::time_point now = Clock::now();
        // Runs shorter than `delay_` show no line. The redraw limit counts only while a line is
        // shown, so the first update after clear() need not wait for it.
        if (now - started_ < delay_ || (shown_width_ > 0 && now - shown_at_ < kRedraw))
            return;
        const double seconds = std::chrono::duration<double>(now - started_).count();
        std::string text = progress_text(read, total_, seconds);
        const std::size_t width = text.size();
        // A shorter line than the last one covers what is left of it.
        if (width < shown_width_)
            text.append(shown_width_ - width, ' ');
        write_("\r" + text);
        // The width without the padding, since the padded columns are already blank.
        shown_width_ = width;
        shown_at_ = now;
    } catch (...) {
        // The progress line is not worth a failed run.
    }
}

void ProgressLine::clear() noexcept {
    try {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (shown_width_ == 0)
            return;
        // Blanks the line and returns to its start, so the next message begins in the first
        // column.
        write_("\r" + std::string(shown_width_, ' ') + "\r");
        // Makes a second call write nothing, such as the destructor's after an explicit clear().
        shown_width_ = 0;
    } catch (...) {
    }
}

bool standard_error_is_terminal() {
#ifdef _WIN32
    DWORD mode = 0;
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    // GetConsoleMode() fails for a file or a pipe, which is how redirected output is told from a
    // console.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

void write_standard_error(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    // The progress line has no newline, so it is flushed to appear at once even if the stream is
    // buffered.
    std::fflush(stderr);
}

}  // namespace kovalde::cli
