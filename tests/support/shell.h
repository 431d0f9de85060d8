#pragma once

#include <filesystem>
#include <string>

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

}  // namespace kovalde::testing
