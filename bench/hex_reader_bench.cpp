// The Intel HEX reader alone, memory to memory: a text fed in blocks of 64 KiB, as a conversion
// reads a file, to a sink that only looks at what it is given. This is the time that each reading
// of a HEX input costs a conversion, without the file and without the image.
//
// Prints Google Benchmark's usual lines, then one table row per case: MB/s of text and
// nanoseconds of processor time per character, worked out from CPU time, which other programs on
// a shared machine disturb less than wall time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/formats/hex_encoder.h"
#include "core/formats/hex_reader.h"

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::size_t kImageSize = 32 * 1024 * 1024;

struct Case {
    const char* name;
    unsigned record_size;
    bool lf_only;     // lines end in LF rather than CR LF
    bool lower_case;  // digits in lower case
};

// Records of 16 bytes and CR LF are what objcopy writes, of 32 what kovalde-cli writes.
constexpr Case kCases[] = {
    {"record:16/crlf", 16, false, false},   {"record:32/crlf", 32, false, false},
    {"record:16/lf", 16, true, false},      {"record:32/lf/lower", 32, true, true},
    {"record:255/crlf", 255, false, false},
};

std::string make_text(const Case& c) {
    std::mt19937_64 random(kImageSize);
    std::vector<std::uint8_t> image(kImageSize);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(random());
    std::string text = kovalde::encode_hex(image.data(), image.size(), {c.record_size, 0});
    if (c.lf_only)
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    if (c.lower_case)
        std::transform(text.begin(), text.end(), text.begin(),
                       [](char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

// Takes each record's data as the image of a conversion would, without keeping it.
struct Sink : kovalde::DataSink {
    void data(std::uint64_t, std::uint32_t address, const std::uint8_t* bytes,
              std::size_t size) override {
        seen += address + bytes[0] + bytes[size - 1] + size;
    }
    std::uint64_t seen = 0;
};

std::uint64_t read_all(const std::string& text) {
    Sink sink;
    kovalde::HexReader reader(sink);
    for (std::size_t at = 0; at < text.size(); at += kBlockSize)
        reader.feed(text.data() + at, std::min(kBlockSize, text.size() - at));
    reader.finish();
    return sink.seen;
}

void bench_read(benchmark::State& state, const Case& c) {
    const std::string text = make_text(c);
    for (auto _ : state)
        benchmark::DoNotOptimize(read_all(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["text_bytes"] = static_cast<double>(text.size());
}

// Keeps the CPU time per iteration of every case (the median when repeated) for the table.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if ((run.run_type == Run::RT_Iteration && !seconds_.count(name)) ||
                run.aggregate_name == "median") {
                seconds_[name] = seconds_of(run);
                sizes_[name] = run.counters.at("text_bytes");
            }
        }
    }

    void print_table() const {
        std::printf("\n%-24s %12s %12s\n", "reader case", "text MB/s", "ns/char");
        for (const auto& [name, seconds] : seconds_) {
            const double size = sizes_.at(name);
            std::printf("%-24s %12.0f %12.3f\n", name.c_str(), size / seconds / 1e6,
                        seconds * 1e9 / size);
        }
    }

  private:
    static double seconds_of(const Run& run) {
        return run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }

    std::map<std::string, double> seconds_;
    std::map<std::string, double> sizes_;
};

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases)
        benchmark::RegisterBenchmark((std::string("read/") + c.name).c_str(), bench_read, c);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_table();
    benchmark::Shutdown();
    return 0;
}
