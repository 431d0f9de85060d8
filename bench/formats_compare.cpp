// kovalde-cli against objcopy on the two jobs of a firmware developer beside BIN to HEX: HEX to
// binary of a 256 MiB image, and ELF to HEX of a 256 MiB segment, each with its defaults. Files
// live in a memory-backed folder; the programs take turns, round after round, and the table shows
// medians of the wall time and of the processor time of each, kovalde-cli's ratios to objcopy by
// both, and the goal, held to the processor time; the load average is printed beside. Peak memory
// must stay flat: it is measured on the same 256 MiB jobs. In the same rounds each step that
// kovalde-cli's run is made of is timed on its own, through the core's own code: a reading of the
// input with its digest, the parsing of the text or the encoding of the data (from memory, nothing
// written), and the write floor for the output's size.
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
#include "core/formats/hex_encoder.h"
#include "core/formats/hex_reader.h"
#include "core/image/text_scan.h"
#include "core/os/file_system.h"
#include "core/run/content_hash.h"

namespace {

using namespace kovalde::bench;

struct Job {
    const char* name;
    Command ours;
    Command objcopy;
    std::filesystem::path our_output;
    std::filesystem::path their_output;
    std::filesystem::path input;
    bool hex_input;  // parsed as text; else a segment to encode
    double goal;     // kovalde-cli's processor time / objcopy's, at most
};

// Reads the whole file in blocks of 64 KiB, handing each to `use`.
template <typename Use>
void read_blocks(const std::filesystem::path& path, Use&& use) {
    auto file = kovalde::fs::File::open_for_reading(path);
    std::vector<char> block(64 * 1024);
    while (const std::size_t got = file.read(block.data(), block.size()))
        use(block.data(), got);
}

// A reading of the input with its XXH3 digest, as each reading of kovalde-cli's takes it.
Times hashed_reading(const std::filesystem::path& path) {
    return measure([&] {
        kovalde::ContentHash hash;
        read_blocks(path, [&](const char* data, std::size_t size) { hash.update(data, size); });
        const volatile std::uint64_t digest = hash.digest();
        static_cast<void>(digest);
    });
}

// A reading of a HEX text that checks every line and surveys its data, as the first reading of
// kovalde-cli does: the parsing alone, once.
Times parsing(const std::filesystem::path& path) {
    return measure([&] {
        kovalde::TextScan scan;
        kovalde::HexReader reader(scan);
        read_blocks(path, [&](const char* data, std::size_t size) { reader.feed(data, size); });
        reader.finish();
    });
}

// The ELF file's bytes encoded as HEX into memory, a block at a time, nothing written: the
// encoding alone (the headers before the segment are encoded too, which is a rounding error).
Times encoding(const std::filesystem::path& path) {
    return measure([&] {
        kovalde::HexEncoder encoder({32, 0});
        std::vector<char> text(encoder.max_text_size(64 * 1024) + encoder.max_finish_size());
        read_blocks(path, [&](const char* data, std::size_t size) {
            encoder.encode(reinterpret_cast<const std::uint8_t*>(data), size, text.data());
        });
    });
}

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
    const std::string floor_program =
        (std::filesystem::absolute(argv[0]).parent_path() / "write_floor").string();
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
             path("objcopy.bin"),
             path("image.hex"),
             true,
             0.10},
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
             path("objcopy.hex"),
             path("image.elf"),
             false,
             0.067},
        };

        std::printf("\nkovalde-cli against objcopy, files in %s, %d rounds\n", argv[2], rounds);
        print_table_header("job, program (ratios: kovalde-cli's time / objcopy's)");
        struct Steps {
            Series ours, reading, work, floor;
        };
        std::vector<Steps> steps;
        for (const Job& job : jobs) {
            run(job.ours);
            run(job.objcopy);
            if (!same_output(cli, work, job))
                throw std::runtime_error(std::string(job.name) + ": the outputs differ");
            const Command floor{
                "write floor",
                {floor_program, std::to_string(std::filesystem::file_size(job.our_output)),
                 path("floor.out")},
                {},
                rounds};
            Steps step;
            Series theirs;
            LoadLog load;
            for (int round = 0; round < rounds; ++round) {
                step.ours.add(run(job.ours));
                step.reading.add(hashed_reading(job.input));
                step.work.add(job.hex_input ? parsing(job.input) : encoding(job.input));
                step.floor.add(run(floor));
                theirs.add(run(job.objcopy));
                load.sample();
            }
            std::filesystem::remove(path("floor.out"));
            const double rss = peak_rss_mib(job.ours, work / "rss.txt");
            std::printf("%s\n", job.name);
            print_row("  " + job.ours.label, step.ours);
            print_row("  " + job.objcopy.label, theirs, Ratio::of_medians(step.ours, theirs),
                      job.goal);
            std::printf("  peak RSS of kovalde-cli %.1f MiB, goal < 16 MiB: %s\n", rss,
                        verdict(rss < 16));
            std::printf("  ");
            load.print();
            steps.push_back(std::move(step));
        }
        std::printf("(ratios: of the medians)\n");

        std::printf(
            "\nThe steps of kovalde-cli's run, each timed alone in the same rounds "
            "(medians, ms: wall / CPU)\n");
        std::printf("%-30s %16s %18s %18s %16s\n", "job", "whole run", "reading + XXH3",
                    "parse / encode", "write floor");
        const auto cell = [](const Series& series) {
            char text[32];
            std::snprintf(text, sizeof text, "%.0f / %.0f", series.wall() * 1e3,
                          series.cpu() * 1e3);
            return std::string(text);
        };
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            std::printf("%-30s %16s %18s %18s %16s\n", jobs[j].name, cell(steps[j].ours).c_str(),
                        cell(steps[j].reading).c_str(), cell(steps[j].work).c_str(),
                        cell(steps[j].floor).c_str());
        }
        std::printf(
            "(whole run and write floor: processes, CPU from wait4; reading and parse / encode: "
            "in this process, CPU from its process clock)\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "formats_compare: %s\n", error.what());
        return 1;
    }
    return 0;
}
