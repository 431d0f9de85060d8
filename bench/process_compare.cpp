// Whole programs side by side: kovalde-cli against the write floor (bench/write_floor.cpp: a
// static program that stores as many bytes as kovalde-cli's .hex holds, from memory, as a safe
// writer must, with nothing read and nothing encoded), objcopy and srec_cat converting the same
// random image, and cat copying kovalde-cli's output. Input and output live in a memory-backed
// folder so that no disk decides. The machines are shared and noisy, so the programs take turns,
// round after round, and the table shows medians. Then the same against the floor and objcopy on
// 256 MiB. Peak memory is measured through /usr/bin/time: a child's peak RSS as the kernel
// reports it starts at its parent's, so it has to come from a small parent.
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

// kovalde-cli and the write floor, run back to back, each in turn first, with the ratio taken per
// round: this machine's speed swings by a fifth from one moment to the next, and a pair of runs
// made together shares the moment.
struct FloorPair {
    std::vector<double> ours;
    std::vector<double> floor;
    std::vector<double> ratios;

    void measure(int round, const Command& kovalde, const Command& floor_run) {
        if (round % 2) {
            floor.push_back(run(floor_run));
            ours.push_back(run(kovalde));
        } else {
            ours.push_back(run(kovalde));
            floor.push_back(run(floor_run));
        }
        ratios.push_back(ours.back() / floor.back());
    }
};

// The write floor for the text that `hex` holds, written to `target`.
Command floor_for(const std::string& floor_program, const stdfs::path& hex,
                  const stdfs::path& target, int rounds) {
    return {"write floor (same bytes, 64 KiB writes, fsync, rename)",
            {floor_program, std::to_string(stdfs::file_size(hex)), target.string()},
            {},
            rounds};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s KOVALDE_CLI FOLDER [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string cli = stdfs::absolute(argv[1]).string();
    const std::string floor_program =
        (stdfs::absolute(argv[0]).parent_path() / "write_floor").string();
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 31;
    try {
        const Workspace work(argv[2]);
        const auto in = (work / "in.bin").string();
        write_random_file(in, 32 * kMiB);

        const Command kovalde{
            "kovalde-cli", {cli, in, "-o", (work / "kovalde.hex").string()}, {}, rounds};
        run(kovalde);
        const std::vector<Command> commands = {
            kovalde,
            floor_for(floor_program, work / "kovalde.hex", work / "floor.hex", rounds),
            {"cat of kovalde-cli's output",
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

        FloorPair pair;
        std::vector<std::vector<double>> seconds(commands.size());
        std::vector<double> second_reads;
        for (int round = 0; round < rounds; ++round) {
            second_reads.push_back(second_read_seconds(in));
            pair.measure(round, commands[0], commands[1]);
            for (std::size_t i = 2; i < commands.size(); ++i) {
                if (round < commands[i].rounds)
                    seconds[i].push_back(run(commands[i]));
            }
        }
        seconds[0] = pair.ours;
        seconds[1] = pair.floor;
        if (!same_content(work / "kovalde.hex", work / "stdout.hex"))
            throw std::runtime_error("kovalde-cli wrote different text to a file and to stdout");

        std::printf("\nWhole process, 32 MiB random input, input and output in %s\n", argv[2]);
        std::printf("%-55s %10s %8s %5s %14s %9s\n", "program", "median ms", "min ms", "runs",
                    "kovalde-cli/it", "target");
        const double ours = median(seconds[0]);
        const double targets[] = {0, 1.15, 0, 0, 0.08, 0.025};
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const double time = median(seconds[i]);
            std::printf("%-55s %10.1f %8.1f %5zu", commands[i].label.c_str(), time * 1e3,
                        *std::min_element(seconds[i].begin(), seconds[i].end()) * 1e3,
                        seconds[i].size());
            const double ratio = i == 1 ? median(pair.ratios) : ours / time;
            if (i > 0)
                std::printf(" %13.3fx", ratio);
            if (targets[i] > 0)
                std::printf("  <=%.3gx %s", targets[i], verdict(ratio <= targets[i]));
            std::printf("\n");
        }
        std::printf(
            "(against the write floor: the median of the ratios of runs made back to back; "
            "against the others: the ratio of the medians)\n");
        std::printf(
            "Of kovalde-cli's time, the second read of its input (read + XXH3): %.1f ms, "
            "%.1f%%\n",
            median(second_reads) * 1e3, 100 * median(second_reads) / ours);

        // Peak memory must not grow with the input: the same on an image eight times larger,
        // which is also held to the floor and to objcopy.
        const double rss_small = peak_rss_mib(commands[0], work / "rss.txt");
        for (const char* name : {"in.bin", "kovalde.hex", "floor.hex", "cat.hex", "stdout.hex",
                                 "objcopy.hex", "srec_cat.hex"}) {
            stdfs::remove(work / name);
        }
        const auto large = (work / "large.bin").string();
        write_random_file(large, 256 * kMiB);
        const int large_rounds = std::min(rounds, 9);
        const Command large_run{
            "kovalde-cli", {cli, large, "-o", (work / "large.hex").string()}, {}, large_rounds};
        run(large_run);
        const Command large_floor =
            floor_for(floor_program, work / "large.hex", work / "floor.hex", large_rounds);
        const Command large_objcopy{
            "objcopy -I binary -O ihex",
            {"objcopy", "-I", "binary", "-O", "ihex", large, (work / "objcopy.hex").string()},
            {},
            std::min(rounds, 3)};
        run(large_floor);
        FloorPair large_pair;
        std::vector<double> large_objcopy_seconds;
        for (int round = 0; round < large_rounds; ++round) {
            large_pair.measure(round, large_run, large_floor);
            if (round < large_objcopy.rounds)
                large_objcopy_seconds.push_back(run(large_objcopy));
        }
        const double large_ours = median(large_pair.ours);
        const double large_floor_ratio = median(large_pair.ratios);
        const double large_objcopy_ratio = large_ours / median(large_objcopy_seconds);
        std::printf("\nWhole process, 256 MiB random input\n");
        std::printf("%-55s %10.1f %8s %5zu\n", "kovalde-cli", large_ours * 1e3, "",
                    large_pair.ours.size());
        std::printf("%-55s %10.1f %8s %5zu %13.3fx  <=1.15x %s\n", large_floor.label.c_str(),
                    median(large_pair.floor) * 1e3, "", large_pair.floor.size(), large_floor_ratio,
                    verdict(large_floor_ratio <= 1.15));
        std::printf("%-55s %10.1f %8s %5zu %13.3fx  <=0.08x %s\n", large_objcopy.label.c_str(),
                    median(large_objcopy_seconds) * 1e3, "", large_objcopy_seconds.size(),
                    large_objcopy_ratio, verdict(large_objcopy_ratio <= 0.08));

        const double rss_large = peak_rss_mib(large_run, work / "rss.txt");
        std::printf(
            "\nPeak RSS of kovalde-cli: %.1f MiB on 32 MiB, %.1f MiB on 256 MiB; "
            "target < 16 MiB: %s\n",
            rss_small, rss_large, verdict(std::max(rss_small, rss_large) < 16));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "process_compare: %s\n", error.what());
        return 1;
    }
    return 0;
}
