#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace kovalde::testing {

// What a program started through the shell left: its exit status and its two streams.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// `text` as one word for /bin/sh, whatever it holds.
inline std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Runs `command` through /bin/sh in `folder`, its two streams caught.
CliRun run_in_folder(const std::filesystem::path& folder, const std::string& command);

// Runs `command` through /bin/sh in `folder`; its two streams go to the file `log` there, which a
// failure shows.
::testing::AssertionResult run_in(const TempFolder& folder, const std::string& command);

}  // namespace kovalde::testing
