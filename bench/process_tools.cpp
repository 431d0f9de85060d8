/*
 * Starts external programs, times them, and turns the timings into medians, ratios and table rows.
 * A command goes through run(), which yields one Times; a Series collects these, Ratio compares
 * two Series, and print_row() prints the result. Work done inside the benchmark itself goes
 * through measure() instead and gives the same Times. Setup and system failures surface as
 * exceptions, so a printed row rests on runs that exited with status 0. A LoadLog sits beside a
 * table and reads the load again when it is printed, so print it after the last run.
 */
#include "bench/process_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace kovalde::bench {

namespace stdfs = std::filesystem;

Workspace::Workspace(const stdfs::path& parent) {
    // mkdtemp() replaces the six X's in place, so the pattern has to be a writable string, and
    // afterwards it holds the real folder name.
    std::string pattern = (parent / "kovalde-bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a folder in " + parent.string());
    path_ = pattern;
}

Workspace::~Workspace() {
    // The overload taking an error code keeps a failed removal from throwing out of the
    // destructor, which may already be running because of another exception.
    std::error_code ignored;
    stdfs::remove_all(path_, ignored);
}

void write_random_file(const stdfs::path& path, std::uint64_t size) {
    // Seeding with the size makes input repeatable: two files of equal size hold the same bytes.
    std::mt19937_64 random(size);
    std::vector<std::uint64_t> block(kMiB / sizeof(std::uint64_t));
    std::ofstream out(path, std::ios::binary);
    // Whole blocks of 1 MiB are written, so a size that is not a multiple of kMiB is rounded up.
    for (std::uint64_t written = 0; written < size; written += kMiB) {
        // std::ref matters: std::generate takes its generator by value, and a copied engine would
        // repeat the same block throughout the file.
        std::generate(block.begin(), block.end(), std::ref(random));
        out.write(reinterpret_cast<const char*>(block.data()), kMiB);
    }
    // A failed write leaves the stream in an error state, so this one check covers all the blocks.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

namespace {

double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

double process_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double system_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return seconds_of(usage.ru_stime);
}

}  // namespace

Times run(const Command& command) {
    // These pointers borrow from command.argv, which must stay unchanged until the spawn; the list
    // ends with the null that exec-style calls require.
    std::vector<char*> argv;
    for (const auto& argument : command.argv)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (command.stdout_file) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, command.stdout_file->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // The clock starts before the spawn, so wall time includes creating the process.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + command.argv[0] + ": " + std::strerror(error));
    int status = 0;
    rusage usage{};
    // A signal can interrupt the wait without the child having ended, so EINTR means wait again.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("cannot wait for " + command.label + ": " +
                                     std::strerror(errno));
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Death by a signal counts as failure just like a nonzero exit status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(command.label + " failed");
    return {elapsed.count(), seconds_of(usage.ru_utime), seconds_of(usage.ru_stime)};
}

// The process clock counts to the nanosecond; getrusage's split between user and system time is
// sampled, so the user time is what remains of the process clock.
Times measure(const std::function<void()>& work) {
    const double cpu_before = process_cpu_seconds();
    const double system_before = system_seconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double cpu = process_cpu_seconds() - cpu_before;
    // The sampled system time can exceed the precise total; capping it keeps user time from going
    // negative. With 10 ms in total and 12 ms sampled, system becomes 10 ms and user 0.
    const double system = std::min(cpu, system_seconds() - system_before);
    return {elapsed.count(), cpu - system, system};
}

double peak_rss_mib(const Command& command, const stdfs::path& report) {
    Command timed = command;
    // The report goes to its own file, so the figure never mixes with the command's output; %M
    // gives KiB, hence the division below.
    timed.argv.insert(timed.argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", report.string()});
    run(timed);
    std::ifstream in(report);
    double kib = 0;
    if (!(in >> kib))
        throw std::runtime_error("cannot read " + report.string());
    return kib / 1024.0;
}

// Needs at least one value. For 4, 1, 3, 2 the middle index is 2 and the result (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool same_content(const stdfs::path& a, const stdfs::path& b) {
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    // With both ends given, files of different length compare unequal.
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

namespace {

// Each part gets its own median, so the wall, processor and system figures of a row may come from
// different runs.
template <typename Part>
double median_of(const std::vector<Times>& runs, Part&& part) {
    std::vector<double> values;
    for (const Times& times : runs)
        values.push_back(part(times));
    return median(std::move(values));
}

}  // namespace

double Series::wall() const {
    return median_of(runs_, [](const Times& times) { return times.wall; });
}

double Series::cpu() const {
    return median_of(runs_, [](const Times& times) { return times.cpu(); });
}

double Series::system() const {
    return median_of(runs_, [](const Times& times) { return times.system; });
}

Ratio Ratio::of_medians(const Series& ours, const Series& theirs) {
    return {ours.wall() / theirs.wall(), ours.cpu() / theirs.cpu()};
}

// Entry i of both series must come from the same round. Times 10, 30, 8 against 5, 10, 8 give
// ratios 2, 3, 1 and a median of 2, whereas of_medians() would give 10 / 8 = 1.25.
Ratio Ratio::of_pairs(const Series& ours, const Series& theirs) {
    if (ours.size() != theirs.size())
        throw std::logic_error("runs made back to back come in pairs");
    std::vector<double> wall;
    std::vector<double> cpu;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        wall.push_back(ours.runs()[i].wall / theirs.runs()[i].wall);
        cpu.push_back(ours.runs()[i].cpu() / theirs.runs()[i].cpu());
    }
    return {median(std::move(wall)), median(std::move(cpu))};
}

LoadAverage load_average() {
    LoadAverage load;
    std::ifstream in("/proc/loadavg");
    if (!(in >> load.one >> load.five >> load.fifteen))
        throw std::runtime_error("cannot read /proc/loadavg");
    return load;
}

void LoadLog::print() const {
    const LoadAverage end = load_average();
    std::printf("load average (1, 5, 15 min) on %ld processors: %.2f %.2f %.2f at the start, ",
                ::sysconf(_SC_NPROCESSORS_ONLN), start_.one, start_.five, start_.fifteen);
    std::printf("%.2f %.2f %.2f at the end", end.one, end.five, end.fifteen);
    // Without samples there is no minimum or maximum to dereference.
    if (!rounds_.empty()) {
        const auto [low, high] = std::minmax_element(rounds_.begin(), rounds_.end());
        std::printf("; 1 min after each round: %.2f to %.2f", *low, *high);
    }
    std::printf("\n");
}

void print_table_header(const char* title) {
    std::printf("%-60s %9s %9s %8s %5s %11s %10s  %s\n", title, "wall ms", "CPU ms", "sys ms",
                "runs", "wall ratio", "CPU ratio", "goal, by CPU ratio");
}

void print_row(const std::string& label, const Series& series, const std::optional<Ratio>& ratio,
               double goal) {
    std::printf("%-60s %9.1f %9.1f %8.1f %5zu", label.c_str(), series.wall() * 1e3,
                series.cpu() * 1e3, series.system() * 1e3, series.size());
    if (ratio)
        std::printf(" %10.3fx %9.3fx", ratio->wall, ratio->cpu);
    // A goal of 0 means none. The verdict uses the unrounded ratio, so 1.5004 against 1.5 prints
    // as 1.500x and still misses.
    if (ratio && goal > 0)
        std::printf("  <=%.3fx %s", goal, verdict(ratio->cpu <= goal));
    std::printf("\n");
}

}  // namespace kovalde::bench
