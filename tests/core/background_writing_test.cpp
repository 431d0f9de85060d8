// The text written on a second thread: which runs take it, that they write what one thread writes,
// and that a failed write at any byte, a failed reading and a run left by an exception end as
// they do on one thread, with the thread gone and nothing left.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/formats/hex_encoder.h"
#include "core/run/background_writer.h"
#include "core/run/conversion.h"
#include "core/run/overlapped_pass.h"
#include "tests/support/conversions.h"
#include "tests/support/elf_builder.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/old_output.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_count.h"

namespace kovalde {
namespace {

namespace stdfs = std::filesystem;
using testing::Bytes;
using testing::FileSizeLimit;
using testing::kOldHex;
using testing::random_bytes;
using testing::read_file;
using testing::TempFolder;
using testing::thread_count;
using testing::write_file;

// An input of `size` bytes of data in the given format: raw bytes, an ELF file with one segment,
// or the Intel HEX text of the bytes.
Bytes input_of(InputFormat format, std::size_t size) {
    const Bytes bytes = random_bytes(size, 71);
    switch (format) {
        case InputFormat::Elf: {
            testing::ElfSpec spec;
            spec.segments.push_back({0x1000, 0x08000000, size});
            return testing::build_elf(spec, 0x1000 + size);
        }
        case InputFormat::Ihex: {
            const std::string text = encode_hex(bytes.data(), bytes.size());
            return Bytes(text.begin(), text.end());
        }
        default:
            return bytes;
    }
}

struct WritingCase {
    const char* name;
    InputFormat input;
    OutputFormat output;
    std::size_t data_size;
    std::optional<bool> second_thread;  // as the request asks; unset, the run chooses
    std::size_t threads_added;          // by the run, beside its own
};

void PrintTo(const WritingCase& c, std::ostream* os) {
    *os << c.name;
}

class BackgroundWriting : public ::testing::TestWithParam<WritingCase> {
  protected:
    void SetUp() override {
        const WritingCase& c = GetParam();
        input_ = input_of(c.input, c.data_size);
        write_file(folder_ / "in", input_);
        request_ = request_of(c.input, c.output);
        request_.second_thread = c.second_thread;
    }

    // Runs into a file; returns the most threads the process ran beside its own meanwhile.
    std::size_t run_counting_threads(ProgressCallback also = {}) {
        const std::size_t before = thread_count();
        std::size_t most = before;
        outcome_ = convert_file(ConversionInput(folder_ / "in"), folder_ / "out", request_,
                                [&](std::uint64_t read) {
                                    most = std::max(most, thread_count());
                                    if (also)
                                        also(read);
                                });
        EXPECT_TRUE(testing::threads_come_back_to(before)) << "a thread outlived its run";
        return most - before;
    }

    TempFolder folder_;
    Bytes input_;
    ConversionRequest request_;
    Outcome outcome_;
};

// A second thread only for text from inputs of some size; the text is the same as that written
// on one thread into an open file.
TEST_P(BackgroundWriting, IsChosenByOutputAndSizeAndWritesWhatOneThreadWrites) {
    EXPECT_EQ(run_counting_threads(), GetParam().threads_added);
    ASSERT_TRUE(outcome_.ok()) << outcome_.text() << ": " << outcome_.reason;

    fs::File stream = fs::File::create_anonymous();
    ASSERT_TRUE(convert_to(ConversionInput(folder_ / "in"), stream, request_).ok());
    std::string one_thread(static_cast<std::size_t>(stdfs::file_size(folder_ / "out")) + 1, '\0');
    one_thread.resize(stream.read_at(0, one_thread.data(), one_thread.size()));
    EXPECT_TRUE(read_file(folder_ / "out") == one_thread);
}

// A write that fails at any byte is the write error with the system's reason, and nothing is
// left: bytes spread over the whole text, its first bytes and its last.
TEST_P(BackgroundWriting, FailsAtAnyByteAndLosesNothing) {
    ASSERT_TRUE(convert_file(ConversionInput(folder_ / "in"), folder_ / "out", request_).ok());
    const auto size = static_cast<std::size_t>(stdfs::file_size(folder_ / "out"));
    write_file(folder_ / "out", kOldHex);
    // About a hundred places, at an odd stride, so that they fall at ever other offsets of the
    // blocks that the text is written in.
    std::vector<std::size_t> limits;
    const std::size_t stride = size / 96 | 1;
    for (std::size_t limit = 0; limit < size; limit += limit < 16 ? 1 : stride)
        limits.push_back(limit);
    for (std::size_t limit = size - 16; limit < size; ++limit)
        limits.push_back(limit);

    for (const std::size_t limit : limits) {
        {
            FileSizeLimit guard(limit);
            run_counting_threads();
        }
        EXPECT_EQ(outcome_.kind, OutcomeKind::WriteFailed) << "at byte " << limit;
        EXPECT_EQ(outcome_.reason, std::strerror(EFBIG)) << "at byte " << limit;
        ASSERT_EQ(read_file(folder_ / "out"), kOldHex) << "at byte " << limit;
        ASSERT_EQ(folder_.names(), (std::vector<std::string>{"in", "out"})) << "at byte " << limit;
        if (HasFailure())
            return;
    }
}

// An exception from the progress callback leaves the run, as the window's cancelling does: the
// thread is gone with it, and so is the temporary file.
TEST_P(BackgroundWriting, LeftByAnExceptionLeavesNothing) {
    struct Stopped {};
    write_file(folder_ / "out", kOldHex);
    EXPECT_THROW(run_counting_threads([](std::uint64_t) { throw Stopped{}; }), Stopped);
    EXPECT_EQ(read_file(folder_ / "out"), kOldHex);
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"in", "out"}));
}

const std::size_t kLarge = 3 * kOverlapFrom / 2;

INSTANTIATE_TEST_SUITE_P(
    Runs, BackgroundWriting,
    ::testing::Values(
        // Too small for a second thread, whatever the machine's load.
        WritingCase{"binary_tiny", InputFormat::Binary, OutputFormat::Ihex, 100, {}, 0},
        WritingCase{"binary_under_the_threshold",
                    InputFormat::Binary,
                    OutputFormat::Ihex,
                    kOverlapFrom - 1,
                    {},
                    0},
        // Asked for: a second thread whatever the load, so that its runs are tested here.
        WritingCase{"binary_at_the_threshold", InputFormat::Binary, OutputFormat::Ihex,
                    kOverlapFrom, true, 1},
        WritingCase{"binary_to_srec", InputFormat::Binary, OutputFormat::Srec, kLarge, true, 1},
        WritingCase{"elf_to_hex", InputFormat::Elf, OutputFormat::Ihex, kLarge, true, 1},
        WritingCase{"hex_to_srec", InputFormat::Ihex, OutputFormat::Srec, kLarge, true, 1},
        WritingCase{"binary_on_one_thread", InputFormat::Binary, OutputFormat::Ihex, kLarge, false,
                    0},
        // An image is written at offsets and read back: on one thread.
        WritingCase{"hex_to_binary", InputFormat::Ihex, OutputFormat::Binary, kLarge, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// When the run takes a second thread by itself: from 256 KiB (or a pipe) on, with more than one
// processor, and where the system says so, half a processor idle.
struct ChoiceCase {
    const char* name;
    std::optional<std::uint64_t> input_size;
    unsigned processors;
    std::optional<double> idle;
    bool pays;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class SecondThreadChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(SecondThreadChoice, PaysOnlyForSomeSizeAndAFreeProcessor) {
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(second_thread_pays(c.input_size, c.processors, c.idle), c.pays);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondThreadChoice,
    ::testing::Values(ChoiceCase{"large_idle", kOverlapFrom, 2, 1.2, true},
                      ChoiceCase{"pipe_idle", std::nullopt, 2, 1.2, true},
                      ChoiceCase{"small_idle", kOverlapFrom - 1, 8, 7.5, false},
                      ChoiceCase{"one_processor", kOverlapFrom, 1, std::nullopt, false},
                      ChoiceCase{"processors_unknown", kOverlapFrom, 0, std::nullopt, true},
                      ChoiceCase{"load_unknown", kOverlapFrom, 2, std::nullopt, true},
                      ChoiceCase{"half_a_processor_idle", kOverlapFrom, 2, 0.5, true},
                      ChoiceCase{"less_than_half_idle", kOverlapFrom, 2, 0.4, false},
                      ChoiceCase{"more_work_than_processors", std::nullopt, 2, -2.3, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A signal that comes while the second thread writes goes to the run's own thread, whose handler
// removes the temporary file once and ends the process as the signal would. A child process runs
// the conversion, held mid-way by a FIFO input that this test feeds.
class SignalWithTwoThreads : public ::testing::TestWithParam<int> {};

TEST_P(SignalWithTwoThreads, RemovesTheTemporaryFileAndEndsAsTheSignalWould) {
    TempFolder folder;
    const stdfs::path fifo = folder / "app.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    write_file(folder / "app.hex", kOldHex);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(GetParam(), SIG_DFL);
        fs::remove_temporaries_on_exit();
        ConversionRequest request = request_of(InputFormat::Binary, OutputFormat::Ihex);
        request.inputs.front().path = fifo;
        request.second_thread = true;
        convert(request);
        ::_exit(0);
    }
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    const Bytes first_part = random_bytes(100000, 73);
    EXPECT_EQ(::write(writer, first_part.data(), first_part.size()),
              static_cast<ssize_t>(first_part.size()));
    // Under qemu the emulator's own threads count too: at least two.
    const std::string pid = std::to_string(child);
    const auto made = [&] { return folder.names().size() == 3 && thread_count(pid) >= 2; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!made() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(made()) << "no temporary file, or one thread";

    ASSERT_EQ(::kill(child, GetParam()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"app.bin", "app.hex"}));
    EXPECT_EQ(read_file(folder / "app.hex"), kOldHex);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWithTwoThreads,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// A write that failed is reported before a failure that the reading meets afterwards, as on one
// thread, where the write would have failed first: here the input is cut short once the text made
// so far fills a block of the second thread (HEX takes about 2.4 characters a byte), which has
// then been handed over, and whose write fails; the next block is not made yet.
TEST(BackgroundWritingOrder, AFailedWriteComesBeforeAReadingThatFailsLater) {
    TempFolder folder;
    write_file(folder / "in", random_bytes(4 * BackgroundWriter::kBlockSize, 72));
    write_file(folder / "out", kOldHex);
    bool cut = false;
    Outcome outcome;
    {
        FileSizeLimit guard(1000);
        ConversionRequest request;
        request.second_thread = true;
        outcome = convert_file(ConversionInput(folder / "in"), folder / "out", request,
                               [&](std::uint64_t read) {
                                   if (!cut && read * 12 / 5 >= BackgroundWriter::kBlockSize) {
                                       stdfs::resize_file(folder / "in", 1000);
                                       cut = true;
                                   }
                               });
    }
    ASSERT_TRUE(cut);
    EXPECT_EQ(outcome.kind, OutcomeKind::WriteFailed) << outcome.text() << ": " << outcome.reason;
    EXPECT_EQ(outcome.reason, std::strerror(EFBIG));
    EXPECT_EQ(read_file(folder / "out"), kOldHex);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"in", "out"}));
}

// The window stops a run from its progress callback. While the run waits for a write that stalls
// (here into a FIFO that nobody reads yet), the last progress is reported again at a steady pace,
// so the run can be left then; the thread ends once its write gives way (a cancelled write on
// Windows, the FIFO read here), and no block that waited is written after.
TEST(BackgroundWriterWaits, ReportsAgainSoThatAStalledRunCanBeLeft) {
    struct Stopped {};
    TempFolder folder;
    const stdfs::path fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fs::File pipe = fs::File::open_stream(fifo);
    ::fcntl(reader, F_SETFL, 0);

    int asked = 0;
    std::size_t drained = 0;
    std::thread drain;
    {
        BackgroundWriter writer(pipe, [&] {
            if (++asked == 3)
                throw Stopped{};
        });
        std::vector<char> block;
        EXPECT_THROW(
            for (;;) {
                block.assign(BackgroundWriter::kBlockSize, 'x');
                writer.write(block, block.size());
            },
            Stopped);
        // The first block is being written: once it is read, the thread ends; the FIFO's end
        // comes when the test closes it.
        drain = std::thread([&] {
            std::vector<char> buffer(64 * 1024);
            for (;;) {
                const ssize_t got = ::read(reader, buffer.data(), buffer.size());
                if (got <= 0)
                    break;
                drained += static_cast<std::size_t>(got);
            }
        });
    }
    pipe.close();
    drain.join();
    ::close(reader);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(drained, BackgroundWriter::kBlockSize);
}

}  // namespace
}  // namespace kovalde
