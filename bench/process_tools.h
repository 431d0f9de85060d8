#pragma once

// What the whole-program benchmarks share: starting a program and timing it (wall and processor
// time), its peak memory, the machine's load, a folder of their own, random input, medians and the
// rows of their tables. POSIX only.

#include <cstdint>
#include <filesystem>
#include <functional>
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

// One run's times in seconds. Processor time is what the run itself used, on all its threads: on
// a shared machine the wall time also holds the waits for the neighbours' work.
struct Times {
    double wall = 0;
    double user = 0;
    double system = 0;
    double cpu() const { return user + system; }
};

// Runs the command and returns its wall time and, from wait4(), the processor time that it and
// the children it waited for used; throws when it fails.
Times run(const Command& command);

// The wall and processor time of `work`, done in this process (by all its threads).
Times measure(const std::function<void()>& work);

// The command's peak resident memory in MiB, through /usr/bin/time: a child's peak RSS as the
// kernel reports it starts at its parent's, so it has to come from a small parent.
double peak_rss_mib(const Command& command, const std::filesystem::path& report);

double median(std::vector<double> values);
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b);
const char* verdict(bool met);

// The runs of one program in a comparison, and their medians.
class Series {
  public:
    void add(const Times& times) { runs_.push_back(times); }
    const std::vector<Times>& runs() const { return runs_; }
    std::size_t size() const { return runs_.size(); }
    double wall() const;
    double cpu() const;
    double system() const;

  private:
    std::vector<Times> runs_;
};

// kovalde-cli's time relative to another program's, by the wall clock and by processor time.
struct Ratio {
    double wall;
    double cpu;

    // The ratio of the medians, for programs run in turn in the same rounds.
    static Ratio of_medians(const Series& ours, const Series& theirs);
    // The median of the ratios of runs made back to back, pair by pair.
    static Ratio of_pairs(const Series& ours, const Series& theirs);
};

// The machine's load average over 1, 5 and 15 minutes, from /proc/loadavg.
struct LoadAverage {
    double one = 0;
    double five = 0;
    double fifteen = 0;
};
LoadAverage load_average();

// The load average at the start and end of a comparison and after each of its rounds, printed
// beside its table: it says how much of the wall time the neighbours took.
class LoadLog {
  public:
    LoadLog() : start_(load_average()) {}
    void sample() { rounds_.push_back(load_average().one); }
    // Prints the load at the start, now, and over the rounds sampled.
    void print() const;

  private:
    LoadAverage start_;
    std::vector<double> rounds_;
};

// The tables: a program's medians in a row, then kovalde-cli's ratios to it and, if it has one,
// the goal that the processor-time ratio must stay within.
void print_table_header(const char* title);
void print_row(const std::string& label, const Series& series,
               const std::optional<Ratio>& ratio = std::nullopt, double goal = 0);

}  // namespace kovalde::bench
