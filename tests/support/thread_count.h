#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "tests/support/temp_folder.h"

namespace kovalde::testing {

// How many threads a process runs right now, as Linux lists them: this one, or the one with
// the given process id.
inline std::size_t thread_count(const std::string& process = "self") {
    return names_in("/proc/" + process + "/task").size();
}

// Whether this process's threads come back to `count`: a thread that was joined may stay listed
// for a moment (under qemu for longer), so this waits up to ten seconds for it.
inline bool threads_come_back_to(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (thread_count() > count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return thread_count() == count;
}

}  // namespace kovalde::testing
