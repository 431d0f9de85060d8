// kovalde-cli against srec_cat on the image jobs: a merge of two 128 MiB images (a HEX file and a
// raw binary, far apart) into one HEX, and a CRC-32 over 256 MiB written into a binary image.
// Files live in a memory-backed folder, and so do the image files that both programs keep; the
// programs take turns, round after round, and the table shows medians. Peak memory must stay flat
// whatever the image's size.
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
             {"kovalde-cli -o merged.hex boot.hex --at 0x08000000 app.bin",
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
        std::printf("%-30s %14s %14s %10s %9s %14s\n", "job", "kovalde ms", "srec_cat ms",
                    "speed-up", "target", "peak RSS MiB");
        for (const Job& job : jobs) {
            run(job.ours);
            run(job.srec_cat);
            if (!same_output(job))
                throw std::runtime_error(std::string(job.name) + ": the outputs differ");
            std::vector<double> ours;
            std::vector<double> theirs;
            for (int round = 0; round < rounds; ++round) {
                ours.push_back(run(job.ours));
                theirs.push_back(run(job.srec_cat));
            }
            const double speed_up = median(theirs) / median(ours);
            const double rss = peak_rss_mib(job.ours, work / "rss.txt");
            const bool met = speed_up >= 5 && rss < 16;
            std::printf("%-30s %14.0f %14.0f %9.1fx %9s %14.1f\n", job.name, median(ours) * 1e3,
                        median(theirs) * 1e3, speed_up, verdict(met), rss);
            std::filesystem::remove(job.our_output);
            std::filesystem::remove(job.their_output);
        }
        std::printf("(targets: at least 5x srec_cat's speed, under 16 MiB peak RSS)\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "image_compare: %s\n", error.what());
        return 1;
    }
    return 0;
}
