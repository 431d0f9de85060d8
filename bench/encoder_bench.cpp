// The encoder alone, memory to memory, measured beside memcpy of the text it produces: memcpy of
// the output's size is the speed no encoder can beat, so the ratio says how much is left.
//
// Prints Google Benchmark's usual lines, then one table row per case: GB/s of input for the
// encoder and the ratio of memcpy's time to the encoder's (1.0 would be as fast as memcpy). The
// table is worked out from CPU time, which other programs on a shared machine disturb less than
// wall time; both are single-threaded, so on a quiet machine the two agree.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/formats/hex_encoder.h"

namespace {

struct Case {
    std::size_t input_size;
    unsigned record_size;
};

constexpr Case kCases[] = {
    {64 * 1024, 32},   {64 * 1024, 16},        {1024 * 1024, 32},
    {1024 * 1024, 16}, {32 * 1024 * 1024, 32}, {32 * 1024 * 1024, 16},
};

std::string size_name(std::size_t size) {
    return size >= 1024 * 1024 ? std::to_string(size / (1024 * 1024)) + "MiB"
                               : std::to_string(size / 1024) + "KiB";
}

std::string case_name(const Case& c) {
    return size_name(c.input_size) + "/record:" + std::to_string(c.record_size);
}

std::vector<std::uint8_t> random_bytes(std::size_t size) {
    std::mt19937_64 random(size);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// The whole text of one image, as a conversion run makes it: encode() over all of it, then
// finish().
std::size_t encode_all(const std::vector<std::uint8_t>& input, unsigned record_size, char* out) {
    kovalde::HexEncoder encoder({record_size, 0});
    const std::size_t length = encoder.encode(input.data(), input.size(), out);
    return length + encoder.finish(out + length);
}

std::size_t text_room(std::size_t input_size, unsigned record_size) {
    const kovalde::HexEncoder encoder({record_size, 0});
    return encoder.max_text_size(input_size) + encoder.max_finish_size();
}

void bench_encode(benchmark::State& state, Case c) {
    const auto input = random_bytes(c.input_size);
    std::vector<char> text(text_room(c.input_size, c.record_size));
    for (auto _ : state) {
        benchmark::DoNotOptimize(encode_all(input, c.record_size, text.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.input_size));
}

void bench_memcpy(benchmark::State& state, Case c) {
    const auto input = random_bytes(c.input_size);
    std::vector<char> text(text_room(c.input_size, c.record_size));
    const std::size_t length = encode_all(input, c.record_size, text.data());
    const std::vector<char> source(text.begin(),
                                   text.begin() + static_cast<std::ptrdiff_t>(length));
    for (auto _ : state) {
        std::memcpy(text.data(), source.data(), length);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(length));
}

// Keeps the time per iteration of every benchmark (the median when repeated) for the table.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !seconds_.count(run.run_name.str())) {
                seconds_[run.run_name.str()] = seconds_of(run);
            } else if (run.aggregate_name == "median") {
                seconds_[run.run_name.str()] = seconds_of(run);
            }
        }
    }

    void print_table() const {
        std::printf("\n%-20s %14s %14s %16s\n", "encoder case", "encoder GB/s", "memcpy GB/s",
                    "encoder/memcpy");
        for (const Case& c : kCases) {
            const auto encode = seconds_.find("encode/" + case_name(c));
            const auto copy = seconds_.find("memcpy/" + case_name(c));
            if (encode == seconds_.end() || copy == seconds_.end())
                continue;
            const double text_size = static_cast<double>(text_size_of(c));
            std::printf("%-20s %14.2f %14.2f %15.2fx\n", case_name(c).c_str(),
                        static_cast<double>(c.input_size) / encode->second / 1e9,
                        text_size / copy->second / 1e9, copy->second / encode->second);
        }
    }

  private:
    static double seconds_of(const Run& run) {
        return run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    static std::size_t text_size_of(const Case& c) {
        std::vector<char> text(text_room(c.input_size, c.record_size));
        return encode_all(random_bytes(c.input_size), c.record_size, text.data());
    }

    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark(("encode/" + case_name(c)).c_str(), bench_encode, c);
        benchmark::RegisterBenchmark(("memcpy/" + case_name(c)).c_str(), bench_memcpy, c);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_table();
    benchmark::Shutdown();
    return 0;
}
