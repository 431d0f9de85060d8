#pragma once

// What the whole-program benchmarks share: starting a program and timing it, its peak memory,
// a folder of their own, random input and medians. POSIX only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kovalde::bench {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

struct Command {
    std::string label;
    std::vector<std::string> argv;
    std::optional<std::filesystem::path> stdout_file;  // truncated before each run, as '>' does
    int rounds;  // the slow peers take part in the first rounds only
};

// A folder made for the comparison and removed with everything in it at the end.
class Workspace {
  public:
    explicit Workspace(const std::filesystem::path& parent);
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace();
    std::filesystem::path operator/(const char* name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

void write_random_file(const std::filesystem::path& path, std::uint64_t size);

// Runs the command and returns its wall time in seconds; throws when it fails.
double run(const Command& command);

// The command's peak resident memory in MiB, through /usr/bin/time: a child's peak RSS as the
// kernel reports it starts at its parent's, so it has to come from a small parent.
double peak_rss_mib(const Command& command, const std::filesystem::path& report);

double median(std::vector<double> values);
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b);
const char* verdict(bool met);

}  // namespace kovalde::bench
