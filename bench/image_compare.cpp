// kovalde-cli against srec_cat on the image jobs: a merge of two 128 MiB images (a HEX file and a
// raw binary, far apart) into one HEX, and a CRC-32 over 256 MiB written into a binary image.
// Files live in a memory-backed folder, and so do the image files that both programs keep; the
// programs take turns, round after round, and the table shows medians of the wall time and of the
// processor time of each, kovalde-cli's ratios to srec_cat by both, and the goal, held to the
// processor time; the load average is printed beside. Peak memory must stay flat whatever the
// image's size.
//
// usage: image_compare KOVALDE_CLI FOLDER [ROUNDS]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/process_tools.h"

namespace {

using namespace kovalde::bench;

// At least five times srec_cat's speed: kovalde-cli's processor time / srec_cat's, at most.
constexpr double kGoal = 0.2;

struct Job {
    const char* name;
    Command ours;
    Command srec_cat;
    std::filesystem::path our_output;
    std::filesystem::path their_output;
    bool hex;  // compared by srec_cmp, which reads the data of both
};

bool same_output(const Job& job) {
    if (!job.hex)
        return same_content(job.our_output, job.their_output);
    const std::string command = "srec_cmp '" + job.our_output.string() + "' -intel '" +
                                job.their_output.string() + "' -intel >/dev/null";
    return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s KOVALDE_CLI FOLDER [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string cli = std::filesystem::absolute(argv[1]).string();
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    try {
        const Workspace work(argv[2]);
        const auto path = [&](const char* name) { return (work / name).string(); };
        // kovalde-cli builds its image, and srec_cat nothing, in the folder for temporary files.
        setenv("TMPDIR", (work / "").string().c_str(), 1);
        write_random_file(path("boot.bin"), 128 * kMiB);
        write_random_file(path("app.bin"), 128 * kMiB);
        write_random_file(path("image.bin"), 256 * kMiB);
        run({"setup", {cli, path("boot.bin"), "-o", path("boot.hex")}, {}, 1});

        const std::vector<Job> jobs = {
            {"merge, 2 x 128 MiB to HEX",
             {"kovalde-cli -o out.hex boot.hex --at 0x08000000 app.bin",
              {cli, "-o", path("ours.hex"), path("boot.hex"), "--at", "0x08000000",
               path("app.bin")},
              {},
              rounds},
             {"srec_cat boot.hex app.bin -offset 0x08000000",
              {"srec_cat", path("boot.hex"), "-intel", path("app.bin"), "-binary", "-offset",
               "0x08000000", "-o", path("peer.hex"), "-intel", "-Output_Block_Size", "32"},
              {},
              rounds},
             path("ours.hex"),
             path("peer.hex"),
             true},
            {"CRC-32 over 256 MiB, binary",
             {"kovalde-cli -O binary --crc32 0 0x0FFFFFFB 0x0FFFFFFC",
              {cli, "-O", "binary", "--max-size", "256M", "--crc32", "0", "0x0FFFFFFB",
               "0x0FFFFFFC", path("image.bin"), "-o", path("ours.bin")},
              {},
              rounds},
             {"srec_cat -crop -crc32-l-e",
              {"srec_cat", path("image.bin"), "-binary", "-crop", "0", "0x0FFFFFFC", "-crc32-l-e",
               "0x0FFFFFFC", "-o", path("peer.bin"), "-binary"},
              {},
              rounds},
             path("ours.bin"),
             path("peer.bin"),
             false},
        };

        std::printf("\nkovalde-cli against srec_cat, files in %s, %d rounds\n", argv[2], rounds);
        print_table_header("job, program (ratios: kovalde-cli's time / srec_cat's)");
        for (const Job& job : jobs) {
            run(job.ours);
            run(job.srec_cat);
            if (!same_output(job))
                throw std::runtime_error(std::string(job.name) + ": the outputs differ");
            Series ours;
            Series theirs;
            LoadLog load;
            for (int round = 0; round < rounds; ++round) {
                ours.add(run(job.ours));
                theirs.add(run(job.srec_cat));
                load.sample();
            }
            const double rss = peak_rss_mib(job.ours, work / "rss.txt");
            std::printf("%s\n", job.name);
            print_row("  " + job.ours.label, ours);
            print_row("  " + job.srec_cat.label, theirs, Ratio::of_medians(ours, theirs), kGoal);
            std::printf("  peak RSS of kovalde-cli %.1f MiB, goal < 16 MiB: %s\n", rss,
                        verdict(rss < 16));
            std::printf("  ");
            load.print();
            std::filesystem::remove(job.our_output);
            std::filesystem::remove(job.their_output);
        }
        std::printf("(ratios: of the medians)\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "image_compare: %s\n", error.what());
        return 1;
    }
    return 0;
}
