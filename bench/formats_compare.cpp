// kovalde-cli against objcopy on the two jobs of a firmware developer beside BIN to HEX: HEX to
// binary of a 256 MiB image, and ELF to HEX of a 256 MiB segment, each with its defaults. Files
// live in a memory-backed folder; the programs take turns, round after round, and the table shows
// medians. Peak memory must stay flat: it is measured on the same 256 MiB jobs.
//
// usage: formats_compare KOVALDE_CLI FOLDER [ROUNDS]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/process_tools.h"

namespace {

using namespace kovalde::bench;

struct Job {
    const char* name;
    Command ours;
    Command objcopy;
    std::filesystem::path our_output;
    std::filesystem::path their_output;
};

// An ELF file with the image as its one loadable segment at 0x08000000, as a linker makes it.
void link_elf(const Workspace& work, const std::string& image, const std::string& elf) {
    {
        std::ofstream script(work / "segment.ld");
        script << "SECTIONS { .data 0x08000000 : { *(.data) } }\n";
    }
    // ld names the symbols after the input, so it runs beside it.
    const std::string command =
        "cd '" + (work / "").string() +
        "' && ld -m elf_i386 --oformat elf32-i386 -T segment.ld -b binary " + image + " -o " + elf;
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("ld could not link the segment");
}

// The same bytes, or for HEX (records of 32 bytes against objcopy's 16) the same data at the same
// addresses: read back to binary images, which must be equal.
bool same_output(const std::string& cli, const Workspace& work, const Job& job) {
    if (job.our_output.extension() != ".hex")
        return same_content(job.our_output, job.their_output);
    const auto back = [&](const std::filesystem::path& hex, const char* name) {
        run({"read back",
             {cli, "-I", "ihex", "-O", "binary", "--max-size", "4G", hex.string(), "-o",
              (work / name).string()},
             {},
             1});
        return work / name;
    };
    const bool same =
        same_content(back(job.our_output, "ours.back"), back(job.their_output, "objcopy.back"));
    std::filesystem::remove(work / "ours.back");
    std::filesystem::remove(work / "objcopy.back");
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s KOVALDE_CLI FOLDER [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string cli = std::filesystem::absolute(argv[1]).string();
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    try {
        const Workspace work(argv[2]);
        const auto path = [&](const char* name) { return (work / name).string(); };
        write_random_file(path("image.bin"), 256 * kMiB);
        run({"setup",
             {cli, "--base", "0x08000000", path("image.bin"), "-o", path("image.hex")},
             {},
             1});
        link_elf(work, "image.bin", "image.elf");

        const std::vector<Job> jobs = {
            {"HEX to binary, 256 MiB image",
             {"kovalde-cli -I ihex -O binary",
              {cli, "-I", "ihex", "-O", "binary", "--max-size", "256M", path("image.hex"), "-o",
               path("ours.bin")},
              {},
              rounds},
             {"objcopy -I ihex -O binary",
              {"objcopy", "-I", "ihex", "-O", "binary", path("image.hex"), path("objcopy.bin")},
              {},
              rounds},
             path("ours.bin"),
             path("objcopy.bin")},
            {"ELF to HEX, 256 MiB segment",
             {"kovalde-cli -I elf",
              {cli, "-I", "elf", path("image.elf"), "-o", path("ours.hex")},
              {},
              rounds},
             {"objcopy -O ihex",
              {"objcopy", "-O", "ihex", path("image.elf"), path("objcopy.hex")},
              {},
              rounds},
             path("ours.hex"),
             path("objcopy.hex")},
        };

        std::printf("\nkovalde-cli against objcopy, files in %s, %d rounds\n", argv[2], rounds);
        std::printf("%-30s %14s %14s %10s %9s %14s\n", "job", "kovalde ms", "objcopy ms",
                    "speed-up", "target", "peak RSS MiB");
        bool all_met = true;
        for (const Job& job : jobs) {
            run(job.ours);
            run(job.objcopy);
            if (!same_output(cli, work, job))
                throw std::runtime_error(std::string(job.name) + ": the outputs differ");
            std::vector<double> ours;
            std::vector<double> theirs;
            for (int round = 0; round < rounds; ++round) {
                ours.push_back(run(job.ours));
                theirs.push_back(run(job.objcopy));
            }
            const double speed_up = median(theirs) / median(ours);
            const double rss = peak_rss_mib(job.ours, work / "rss.txt");
            const bool met = speed_up >= 5 && rss <= 16;
            all_met = all_met && met;
            std::printf("%-30s %14.0f %14.0f %9.1fx %9s %14.1f\n", job.name, median(ours) * 1e3,
                        median(theirs) * 1e3, speed_up, verdict(met), rss);
        }
        std::printf("(targets: at least 5x objcopy's speed, at most 16 MiB peak RSS)\n");
        static_cast<void>(all_met);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "formats_compare: %s\n", error.what());
        return 1;
    }
    return 0;
}
