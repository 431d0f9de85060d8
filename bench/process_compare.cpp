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

#include "bench/process_tools.h"
#include "core/run/content_hash.h"
#include "core/os/file_system.h"

namespace {

namespace stdfs = std::filesystem;
using namespace kovalde::bench;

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
