// Whole programs side by side: kovalde-cli against objcopy and srec_cat converting the same random
// image, and against cat copying kovalde-cli's own output, which is the floor: the time it takes
// merely to write the text. Input and output live in a memory-backed folder so that no disk
// decides. The machines are shared and noisy, so the programs take turns, round after round, and
// the table shows medians. Peak memory is measured through /usr/bin/time: a child's peak RSS as
// the kernel reports it starts at its parent's, so it has to come from a small parent.
//
// usage: process_compare KOVALDE_CLI FOLDER [ROUNDS]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/content_hash.h"
#include "core/file_system.h"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;

struct Command {
    std::string label;
    std::vector<std::string> argv;
    std::optional<stdfs::path> stdout_file;  // truncated before each run, as a shell's '>' does
    int rounds;                              // the slow peers take part in the first rounds only
};

// A folder made for the comparison and removed with everything in it at the end.
class Workspace {
  public:
    explicit Workspace(const stdfs::path& parent) {
        std::string pattern = (parent / "kovalde-bench.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a folder in " + parent.string());
        path_ = pattern;
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace() {
        std::error_code ignored;
        stdfs::remove_all(path_, ignored);
    }
    stdfs::path operator/(const char* name) const { return path_ / name; }

  private:
    stdfs::path path_;
};

void write_random_file(const stdfs::path& path, std::uint64_t size) {
    std::mt19937_64 random(size);
    std::vector<std::uint64_t> block(kMiB / sizeof(std::uint64_t));
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t written = 0; written < size; written += kMiB) {
        std::generate(block.begin(), block.end(), std::ref(random));
        out.write(reinterpret_cast<const char*>(block.data()), kMiB);
    }
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

// Runs the command and returns its wall time in seconds.
double run(const Command& command) {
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
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + command.argv[0] + ": " + std::strerror(error));
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(command.label + " failed");
    return elapsed.count();
}

// The command's peak resident memory in MiB.
double peak_rss_mib(const Command& command, const stdfs::path& report) {
    Command timed = command;
    timed.argv.insert(timed.argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", report.string()});
    run(timed);
    std::ifstream in(report);
    double kib = 0;
    if (!(in >> kib))
        throw std::runtime_error("cannot read " + report.string());
    return kib / 1024.0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool same_content(const stdfs::path& a, const stdfs::path& b) {
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

// What kovalde-cli adds to check its input once more before the .hex is put in place: the whole
// file read again in the blocks the conversion uses, and its digest taken.
double second_read_seconds(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    auto file = kovalde::fs::File::open_for_reading(path);
    kovalde::ContentHash hash;
    std::vector<std::uint8_t> block(64 * 1024);
    while (const std::size_t got = file.read(block.data(), block.size()))
        hash.update(block.data(), got);
    const volatile std::uint64_t digest = hash.digest();
    static_cast<void>(digest);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s KOVALDE_CLI FOLDER [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string cli = stdfs::absolute(argv[1]).string();
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 31;
    try {
        const Workspace work(argv[2]);
        const auto in = (work / "in.bin").string();
        write_random_file(in, 32 * kMiB);

        const std::vector<Command> commands = {
            {"kovalde-cli", {cli, in, "-o", (work / "kovalde.hex").string()}, {}, rounds},
            {"cat of kovalde-cli's output (floor)",
             {"cat", (work / "kovalde.hex").string()},
             work / "cat.hex",
             rounds},
            {"kovalde-cli -o - > file (no temp, fsync, rename)",
             {cli, in, "-o", "-"},
             work / "stdout.hex",
             rounds},
            {"objcopy -I binary -O ihex",
             {"objcopy", "-I", "binary", "-O", "ihex", in, (work / "objcopy.hex").string()},
             {},
             std::min(rounds, 7)},
            {"srec_cat -binary -intel -Output_Block_Size 32",
             {"srec_cat", in, "-binary", "-o", (work / "srec_cat.hex").string(), "-intel",
              "-Output_Block_Size", "32"},
             {},
             std::min(rounds, 5)},
        };

        // One run each to warm up: page cache, the programs' own pages, the output files.
        for (const auto& command : commands)
            run(command);

        // kovalde-cli and cat run back to back, in turn first, and their ratio is taken per round:
        // this machine's speed swings by a fifth from one moment to the next, and a pair of runs
        // made together shares the moment. The others follow in each round.
        std::vector<std::vector<double>> seconds(commands.size());
        std::vector<double> floor_ratios;
        std::vector<double> second_reads;
        for (int round = 0; round < rounds; ++round) {
            second_reads.push_back(second_read_seconds(in));
            const std::size_t first = round % 2 ? 1 : 0;
            seconds[first].push_back(run(commands[first]));
            seconds[1 - first].push_back(run(commands[1 - first]));
            floor_ratios.push_back(seconds[0].back() / seconds[1].back());
            for (std::size_t i = 2; i < commands.size(); ++i) {
                if (round < commands[i].rounds)
                    seconds[i].push_back(run(commands[i]));
            }
        }
        if (!same_content(work / "kovalde.hex", work / "stdout.hex"))
            throw std::runtime_error("kovalde-cli wrote different text to a file and to stdout");

        std::printf("\nWhole process, 32 MiB random input, input and output in %s\n", argv[2]);
        std::printf("%-50s %10s %8s %5s %14s %9s\n", "program", "median ms", "min ms", "runs",
                    "kovalde-cli/it", "target");
        const double kovalde = median(seconds[0]);
        const double targets[] = {0, 1.25, 0, 0.10, 0.025};
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const double time = median(seconds[i]);
            std::printf("%-50s %10.1f %8.1f %5zu", commands[i].label.c_str(), time * 1e3,
                        *std::min_element(seconds[i].begin(), seconds[i].end()) * 1e3,
                        seconds[i].size());
            const double ratio = i == 1 ? median(floor_ratios) : kovalde / time;
            if (i > 0)
                std::printf(" %13.3fx", ratio);
            if (targets[i] > 0)
                std::printf("  <=%.3gx %s", targets[i], verdict(ratio <= targets[i]));
            std::printf("\n");
        }
        std::printf(
            "(against cat: the median of the ratios of runs made back to back; against the "
            "others: the ratio of the medians)\n");
        std::printf(
            "Of kovalde-cli's time, the second read of its input (read + XXH3): %.1f ms, "
            "%.1f%%\n",
            median(second_reads) * 1e3, 100 * median(second_reads) / kovalde);

        // Peak memory must not grow with the input: the same on an image eight times larger.
        const double rss_small = peak_rss_mib(commands[0], work / "rss.txt");
        for (const char* name :
             {"in.bin", "kovalde.hex", "cat.hex", "stdout.hex", "objcopy.hex", "srec_cat.hex"}) {
            stdfs::remove(work / name);
        }
        const auto large = (work / "large.bin").string();
        write_random_file(large, 256 * kMiB);
        const Command large_run{
            "kovalde-cli", {cli, large, "-o", (work / "large.hex").string()}, {}, 1};
        const double large_seconds = run(large_run);
        const double rss_large = peak_rss_mib(large_run, work / "rss.txt");
        std::printf(
            "\nPeak RSS of kovalde-cli: %.1f MiB on 32 MiB, %.1f MiB on 256 MiB "
            "(converted in %.0f ms); target <= 16 MiB: %s\n",
            rss_small, rss_large, large_seconds * 1e3,
            verdict(std::max(rss_small, rss_large) <= 16));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "process_compare: %s\n", error.what());
        return 1;
    }
    return 0;
}
