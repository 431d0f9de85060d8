// kovalde-cli --info on the inputs that could make its memory grow: a 256 MiB binary image, a HEX
// text of ten million one-byte records in random order, each after an extended linear address
// record, which an image store must take a byte at a time from anywhere in the image, and HEX
// texts of two-byte records far apart: one in each 32 KiB, and 100,000 strewn over the 4 GiB.
// Prints the wall and processor time and the peak resident memory of each, and the load average
// beside: the image is kept in a scratch file, so memory must stay flat.
//
// usage: info_memory KOVALDE_CLI FOLDER

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/process_tools.h"

namespace {

using namespace kovalde::bench;

// One Intel HEX record.
std::string record(std::uint32_t offset, std::uint8_t type, const std::vector<std::uint8_t>& data) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()),
                                       static_cast<std::uint8_t>(offset >> 8),
                                       static_cast<std::uint8_t>(offset), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (const auto byte : bytes)
        sum += byte;
    bytes.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    std::string line = ":";
    for (const auto byte : bytes) {
        line += kDigits[byte >> 4];
        line += kDigits[byte & 0xF];
    }
    return line + "\r\n";
}

// `count` one-byte records from 0x08000000 on, in random order, each after the extended linear
// address record of its 64 KiB.
void write_scattered_hex(const std::filesystem::path& path, std::uint32_t count) {
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), std::mt19937(count));
    std::ofstream out(path, std::ios::binary);
    std::uint32_t segment = 0xFFFFFFFF;
    for (const std::uint32_t index : order) {
        const std::uint32_t address = 0x08000000 + index;
        if (address >> 16 != segment) {
            segment = address >> 16;
            out << record(
                0, 4,
                {static_cast<std::uint8_t>(segment >> 8), static_cast<std::uint8_t>(segment)});
        }
        out << record(address & 0xFFFF, 0, {static_cast<std::uint8_t>(index * 7)});
    }
    out << ":00000001FF\r\n";
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

// `count` two-byte records, each after the extended linear address record of its 64 KiB, at the
// addresses `address` gives for 0 to count - 1.
template <typename Address>
void write_spread_hex(const std::filesystem::path& path, std::uint32_t count, Address&& address) {
    std::ofstream out(path, std::ios::binary);
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::uint32_t at = address(index);
        out << record(0, 4,
                      {static_cast<std::uint8_t>(at >> 24), static_cast<std::uint8_t>(at >> 16)});
        out << record(at & 0xFFFF, 0,
                      {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8)});
    }
    out << ":00000001FF\r\n";
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s KOVALDE_CLI FOLDER\n", argv[0]);
        return 2;
    }
    const std::string cli = std::filesystem::absolute(argv[1]).string();
    try {
        const Workspace work(argv[2]);
        const auto path = [&](const char* name) { return (work / name).string(); };
        write_random_file(path("image.bin"), 256 * kMiB);
        write_scattered_hex(path("scattered.hex"), 10'000'000);
        // A record in each 32 KiB; records strewn over the 4 GiB by a multiplicative hash, in no
        // order, each in a page of its own.
        write_spread_hex(path("strided.hex"), 20'000, [](std::uint32_t i) { return i << 15; });
        write_spread_hex(path("strewn.hex"), 100'000, [](std::uint32_t i) {
            return (i * 0x9E3779B1u & 0x7FFFFFFFu) * 2;  // distinct for distinct i
        });

        const std::vector<Command> jobs = {
            {"--info, 256 MiB binary",
             {cli, "--info", "--base", "0x08000000", path("image.bin")},
             path("image.txt"),
             1},
            {"--info --json, 10M records at random",
             {cli, "--info", "--json", "-I", "ihex", path("scattered.hex")},
             path("scattered.json"),
             1},
            {"--info, 20,000 records 32 KiB apart",
             {cli, "--info", "-I", "ihex", path("strided.hex")},
             path("strided.txt"),
             1},
            {"--info, 100,000 records over 4 GiB",
             {cli, "--info", "-I", "ihex", path("strewn.hex")},
             path("strewn.txt"),
             1},
        };
        std::printf("\nkovalde-cli --info, files in %s\n", argv[2]);
        std::printf("%-40s %9s %9s %8s %14s %9s\n", "job", "wall ms", "CPU ms", "sys ms",
                    "peak RSS MiB", "goal");
        LoadLog load;
        for (const Command& job : jobs) {
            const Times times = run(job);
            const double rss = peak_rss_mib(job, work / "rss.txt");
            std::printf("%-40s %9.0f %9.0f %8.0f %14.1f %9s\n", job.label.c_str(), times.wall * 1e3,
                        times.cpu() * 1e3, times.system * 1e3, rss, verdict(rss <= 16));
            load.sample();
        }
        std::printf("(goal: at most 16 MiB peak RSS)\n");
        load.print();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "info_memory: %s\n", error.what());
        return 1;
    }
    return 0;
}
