#pragma once

#include <cstddef>
#include <string>

#include "tests/support/temp_folder.h"

namespace kovalde::testing {

// How many threads a process runs right now, as Linux lists them: this one, or the one with
// the given process id.
inline std::size_t thread_count(const std::string& process = "self") {
    return names_in("/proc/" + process + "/task").size();
}

}  // namespace kovalde::testing
