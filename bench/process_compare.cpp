// Whole programs side by side: kovalde-cli against the write floor (bench/write_floor.cpp: a
// static program that stores as many bytes as kovalde-cli's .hex holds, from memory, as a safe
// writer must, with nothing read and nothing encoded), objcopy and srec_cat converting the same
// random image, and cat copying kovalde-cli's output. Input and output live in a memory-backed
// folder so that no disk decides. The machines are shared and noisy, so the programs take turns,
// round after round, and the table shows medians of the wall time and of the processor time (user
// and system, all threads) of each, and kovalde-cli's ratio to each by both; the goals are held to
// the processor time, which the neighbours do not take, and the load average is printed beside.
// Then the same against the floor and objcopy on 256 MiB. Peak memory is measured through
// /usr/bin/time: a child's peak RSS as the kernel reports it starts at its parent's, so it has to
// come from a small parent.
//
// usage: process_compare KOVALDE_CLI FOLDER [ROUNDS]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/process_tools.h"
#include "core/run/content_hash.h"
#include "core/os/file_system.h"

namespace {

namespace stdfs = std::filesystem;
using namespace kovalde::bench;

// The goals, by processor time: kovalde-cli's against the write floor's and against the peers'.
constexpr double kFloorGoal = 1.5;
constexpr double kObjcopyGoal = 0.08;
constexpr double kSrecCatGoal = 0.025;

// What kovalde-cli adds to check its input once more before the .hex is put in place: the whole
// file read again in the blocks the conversion uses, and its digest taken.
Times second_read(const std::string& path) {
    return measure([&] {
        auto file = kovalde::fs::File::open_for_reading(path);
        kovalde::ContentHash hash;
        std::vector<std::uint8_t> block(64 * 1024);
        while (const std::size_t got = file.read(block.data(), block.size()))
            hash.update(block.data(), got);
        const volatile std::uint64_t digest = hash.digest();
        static_cast<void>(digest);
    });
}

// kovalde-cli and the write floor, run back to back, each in turn first, with the ratios taken per
// round: this machine's speed swings by a fifth from one moment to the next, and a pair of runs
// made together shares the moment.
struct FloorPair {
    Series ours;
    Series floor;

    void measure(int round, const Command& kovalde, const Command& floor_run) {
        if (round % 2) {
            floor.add(run(floor_run));
            ours.add(run(kovalde));
        } else {
            ours.add(run(kovalde));
            floor.add(run(floor_run));
        }
    }
    Ratio ratio() const { return Ratio::of_pairs(ours, floor); }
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
        std::vector<Series> series(commands.size());
        Series second_reads;
        LoadLog load;
        for (int round = 0; round < rounds; ++round) {
            second_reads.add(second_read(in));
            pair.measure(round, commands[0], commands[1]);
            for (std::size_t i = 2; i < commands.size(); ++i) {
                if (round < commands[i].rounds)
                    series[i].add(run(commands[i]));
            }
            load.sample();
        }
        series[0] = pair.ours;
        series[1] = pair.floor;
        if (!same_content(work / "kovalde.hex", work / "stdout.hex"))
            throw std::runtime_error("kovalde-cli wrote different text to a file and to stdout");

        std::printf("\nWhole process, 32 MiB random input, input and output in %s\n", argv[2]);
        print_table_header("program (ratios: kovalde-cli's time / the program's)");
        const double goals[] = {0, kFloorGoal, 0, 0, kObjcopyGoal, kSrecCatGoal};
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (i == 0)
                print_row(commands[i].label, series[i]);
            else
                print_row(commands[i].label, series[i],
                          i == 1 ? pair.ratio() : Ratio::of_medians(series[0], series[i]),
                          goals[i]);
        }
        std::printf(
            "(against the write floor: the medians of the ratios of runs made back to back; "
            "against the others: the ratios of the medians)\n");
        load.print();
        std::printf(
            "Of kovalde-cli's run, the second read of its input (read + XXH3), timed in this "
            "process: %.1f ms wall, %.1f%%; %.1f ms CPU, %.1f%%\n",
            second_reads.wall() * 1e3, 100 * second_reads.wall() / series[0].wall(),
            second_reads.cpu() * 1e3, 100 * second_reads.cpu() / series[0].cpu());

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
        Series large_objcopy_series;
        LoadLog large_load;
        for (int round = 0; round < large_rounds; ++round) {
            large_pair.measure(round, large_run, large_floor);
            if (round < large_objcopy.rounds)
                large_objcopy_series.add(run(large_objcopy));
            large_load.sample();
        }
        std::printf("\nWhole process, 256 MiB random input\n");
        print_table_header("program (ratios: kovalde-cli's time / the program's)");
        print_row("kovalde-cli", large_pair.ours);
        print_row(large_floor.label, large_pair.floor, large_pair.ratio(), kFloorGoal);
        print_row(large_objcopy.label, large_objcopy_series,
                  Ratio::of_medians(large_pair.ours, large_objcopy_series), kObjcopyGoal);
        large_load.print();

        const double rss_large = peak_rss_mib(large_run, work / "rss.txt");
        std::printf(
            "\nPeak RSS of kovalde-cli: %.1f MiB on 32 MiB, %.1f MiB on 256 MiB; "
            "goal < 16 MiB: %s\n",
            rss_small, rss_large, verdict(std::max(rss_small, rss_large) < 16));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "process_compare: %s\n", error.what());
        return 1;
    }
    return 0;
}
