// Runs out of memory at every allocation that a conversion makes, and checks that each time the
// run ends in an outcome that says so, with the old .hex intact and no temporary file left.
//
// The program's own operator new fails on request: this test is a program of its own, so that no
// other test shares the replacement.

#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/run/conversion.h"
#include "core/run/overlapped_pass.h"
#include "tests/support/case_name.h"
#include "tests/support/conversions.h"
#include "tests/support/format_pairs.h"
#include "tests/support/standard_input.h"
#include "tests/support/old_output.h"
#include "tests/support/temp_folder.h"

namespace {

// Allocations left before the next one fails; negative while nothing is to fail.
long g_allocations_left = -1;

void* allocate(std::size_t size) {
    if (g_allocations_left == 0)
        throw std::bad_alloc();
    if (g_allocations_left > 0)
        --g_allocations_left;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace kovalde {
namespace {

using testing::Bytes;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

using testing::kOldHex;

// Fails each allocation of a binary-to-HEX run of `size` bytes in turn.
void expect_every_allocation_an_outcome(std::size_t size, std::uint32_t seed,
                                        std::optional<bool> second_thread = std::nullopt) {
    TempFolder folder;
    const Bytes input = testing::random_bytes(size, seed);
    write_file(folder / "app.bin", input);
    write_file(folder / "app.hex", kOldHex);

    // Made before the sweep: only the run's own allocations are failed.
    ConversionRequest request = request_of(InputFormat::Binary, OutputFormat::Ihex);
    request.inputs.front().path = folder / "app.bin";
    request.second_thread = second_thread;
    for (long failing = 0;; ++failing) {
        g_allocations_left = failing;
        const Outcome outcome = convert(request);
        g_allocations_left = -1;
        if (outcome.ok())
            break;  // every allocation of the run has been failed once

        ASSERT_TRUE(outcome.kind == OutcomeKind::CreateFailed ||
                    outcome.kind == OutcomeKind::WriteFailed)
            << "allocation " << failing << ": " << outcome.text();
        EXPECT_EQ(outcome.reason, "out of memory") << "allocation " << failing;
        ASSERT_TRUE(read_file(folder / "app.hex") == kOldHex) << "allocation " << failing;
        ASSERT_EQ(folder.names(), (std::vector<std::string>{"app.bin", "app.hex"}))
            << "allocation " << failing;
        ASSERT_LT(failing, 10000) << "the run never succeeded";
    }
    EXPECT_TRUE(read_file(folder / "app.hex") == encode_hex(input.data(), input.size()));
}

TEST(OutOfMemory, AtEveryAllocationIsAnOutcomeThatLosesNothing) {
    expect_every_allocation_an_outcome(200000, 31);
}

// An input large enough for its text to be written on a second thread, whose start and buffers
// are allocations of the run too.
TEST(OutOfMemory, AtEveryAllocationOfARunWrittenOnTwoThreads) {
    expect_every_allocation_an_outcome(2 * kOverlapFrom + 5, 32, true);
}

// The same for every pair of formats, and for standard input, which is copied first.
class OutOfMemoryEveryPair : public ::testing::TestWithParam<testing::FormatPair> {
  protected:
    // One run, failing its `failing`th allocation (none when negative).
    Outcome run(long failing) {
        const testing::FormatPair& pair = GetParam();
#ifndef _WIN32
        std::optional<testing::StandardInputFrom> piped;
        if (pair.from_standard_input)
            piped.emplace(pair.content);
#endif
        ConversionRequest request = pair.request();
        request.inputs.front().path = input_;
        request.inputs.front().from_standard_input = pair.from_standard_input;
        request.output.path = output_;
        g_allocations_left = failing;
        Outcome outcome = convert(request);
        g_allocations_left = -1;
        return outcome;
    }

    TempFolder folder_;
    std::filesystem::path input_ = folder_ / "in";
    std::filesystem::path output_ = folder_ / "out";
};

TEST_P(OutOfMemoryEveryPair, AtEveryAllocationIsAnOutcomeThatLosesNothing) {
    write_file(input_, GetParam().content);
    // A report writes nothing: the file under the output's name stays as it was.
    const bool report = !GetParam().writes_output;
    if (report)
        write_file(output_, kOldHex);
    ASSERT_TRUE(run(-1).ok());
    const std::string expected = read_file(output_);
    write_file(output_, kOldHex);

    long failing = 0;
    for (;; ++failing) {
        const Outcome outcome = run(failing);
        if (outcome.ok())
            break;  // every allocation of the run has been failed once

        if (report)
            ASSERT_EQ(outcome.kind, OutcomeKind::ReadFailed) << "allocation " << failing;
        else
            ASSERT_TRUE(outcome.kind == OutcomeKind::CreateFailed ||
                        outcome.kind == OutcomeKind::WriteFailed)
                << "allocation " << failing << ": " << outcome.text() << ": " << outcome.reason;
        EXPECT_EQ(outcome.reason, "out of memory") << "allocation " << failing;
        ASSERT_TRUE(read_file(output_) == kOldHex) << "allocation " << failing;
        ASSERT_EQ(folder_.names(), (std::vector<std::string>{"in", "out"}))
            << "allocation " << failing;
        ASSERT_LT(failing, 10000) << "the run never succeeded";
    }
    EXPECT_GT(failing, 5) << "the sweep failed hardly any allocation";
    EXPECT_TRUE(read_file(output_) == expected);
}

INSTANTIATE_TEST_SUITE_P(Pairs, OutOfMemoryEveryPair, ::testing::ValuesIn(testing::format_pairs()),
                         [](const auto& info) { return testing::case_name(info.param.name); });

}  // namespace
}  // namespace kovalde
