// Breaks the disk, the input and the output's folder for real while a conversion runs, and checks
// that every run ends in the right outcome with nothing lost: an existing .hex intact, the input
// untouched, no temporary file left.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/run/conversion.h"
#include "tests/support/conversions.h"
#include "tests/support/case_name.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/format_pairs.h"
#include "tests/support/standard_input.h"
#include "tests/support/old_output.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

namespace stdfs = std::filesystem;
using testing::Bytes;
using testing::FileSizeLimit;
using testing::names_in;
using testing::random_bytes;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;
using namespace std::chrono_literals;

using testing::kOldHex;

bool is_temporary_name(const std::string& name) {
    return name.rfind(".kovalde-", 0) == 0 && name.size() > 4 &&
           name.compare(name.size() - 4, 4, ".tmp") == 0;
}

// ---------------------------------------------------------------------------------------------
// The output fails at each byte.

// An input of a few records with an older .hex beside it.
class WriteFailureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(input_, input_bytes_);
        write_file(output_, kOldHex);
    }

    // Runs with the output limited to `limit` bytes; the run must fail and lose nothing.
    void expect_write_failure_at(std::size_t limit) {
        Outcome outcome;
        {
            FileSizeLimit guard(limit);
            outcome = convert_file(input_);
        }
        EXPECT_EQ(outcome.kind, OutcomeKind::WriteFailed)
            << "failing at byte " << limit << ": " << outcome.text();
        EXPECT_FALSE(outcome.reason.empty()) << "failing at byte " << limit;
        EXPECT_EQ(read_file(output_), kOldHex) << "failing at byte " << limit;
        EXPECT_EQ(folder_.names(), (std::vector<std::string>{"app.bin", "app.hex"}))
            << "failing at byte " << limit;
    }

    TempFolder folder_;
    stdfs::path input_ = folder_ / "app.bin";
    stdfs::path output_ = folder_ / "app.hex";
    Bytes input_bytes_ = random_bytes(100, 5);  // three full records and one of 4 bytes
};

TEST_F(WriteFailureTest, FailsAtEveryByteOfASmallConversion) {
    const std::string expected = hex_of(input_bytes_);
    for (std::size_t limit = 0; limit < expected.size(); ++limit) {
        expect_write_failure_at(limit);
        if (HasFailure())
            return;
    }
    // With room for every byte the same run succeeds: the limit is what failed it.
    {
        FileSizeLimit guard(expected.size());
        EXPECT_TRUE(convert_file(input_).ok());
    }
    EXPECT_EQ(read_file(output_), expected);
}

// A conversion that takes several blocks of reading and writing fails in each of its writes.
TEST_F(WriteFailureTest, FailsInEachBlockOfALargeConversion) {
    input_bytes_ = random_bytes(3 * 1024 * 1024 + 17, 6);
    write_file(input_, input_bytes_);
    const std::size_t size = hex_of(input_bytes_).size();
    for (std::size_t limit : {std::size_t{1}, size / 7, size / 3, size / 2, size - 13, size - 1}) {
        expect_write_failure_at(limit);
    }
}

// The same for every pair of formats, and for standard input, whose copy is a file too: a limit
// below the copy's size stops the copy, a read error that names the folder of the copy.
class WriteFailureEveryPair : public ::testing::TestWithParam<testing::FormatPair> {
  protected:
    // One run with the files it writes limited to `limit` bytes (none when nothing).
    Outcome run(std::optional<std::size_t> limit) {
        const testing::FormatPair& pair = GetParam();
        std::optional<testing::StandardInputFrom> piped;
        if (pair.from_standard_input)
            piped.emplace(pair.content);
        const auto input =
            pair.from_standard_input ? ConversionInput::standard_input() : ConversionInput(input_);
        std::optional<FileSizeLimit> guard;
        if (limit)
            guard.emplace(*limit);
        return convert_file(input, output_, pair.request());
    }

    TempFolder folder_;
    stdfs::path input_ = folder_ / "in";
    stdfs::path output_ = folder_ / "out";
};

TEST_P(WriteFailureEveryPair, FailsAtEveryByteAndLosesNothing) {
    const testing::FormatPair& pair = GetParam();
    if (!pair.writes_output)
        GTEST_SKIP() << "a report writes nothing";
    write_file(input_, pair.content);
    ASSERT_TRUE(run(std::nullopt).ok());
    const std::string expected = read_file(output_);
    write_file(output_, kOldHex);
    const std::size_t copied = pair.from_standard_input ? pair.content.size() : 0;

    const std::size_t enough = std::max(expected.size(), copied);
    for (std::size_t limit = 0; limit < enough; ++limit) {
        const Outcome outcome = run(limit);
        if (limit < copied) {
            EXPECT_EQ(outcome.kind, OutcomeKind::ReadFailed) << "at byte " << limit;
            EXPECT_EQ(outcome.reason, fs::temporary_folder_name() + ": " + std::strerror(EFBIG))
                << "at byte " << limit;
        } else {
            EXPECT_EQ(outcome.kind, OutcomeKind::WriteFailed)
                << "at byte " << limit << ": " << outcome.text() << ": " << outcome.reason;
            EXPECT_EQ(outcome.reason, std::strerror(EFBIG)) << "at byte " << limit;
        }
        ASSERT_EQ(read_file(output_), kOldHex) << "at byte " << limit;
        ASSERT_EQ(folder_.names(), (std::vector<std::string>{"in", "out"})) << "at byte " << limit;
        if (HasFailure())
            return;
    }
    // With room for every byte the same run succeeds: the limit is what failed it.
    EXPECT_TRUE(run(enough).ok());
    EXPECT_TRUE(read_file(output_) == expected);
}

INSTANTIATE_TEST_SUITE_P(Pairs, WriteFailureEveryPair, ::testing::ValuesIn(testing::format_pairs()),
                         [](const auto& info) { return testing::case_name(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Full and read-only file systems.

// A small tmpfs of its own, for breaking the disk without touching the machine's. Needs root.
class SmallDiskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a file system needs root";
        mount_point_ = folder_ / "disk";
        stdfs::create_directory(mount_point_);
        if (::mount("kovalde-test", mount_point_.c_str(), "tmpfs", 0, "size=128k,mode=0755") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        mounted_ = true;
    }

    void TearDown() override {
        if (mounted_)
            ::umount2(mount_point_.c_str(), MNT_DETACH);
    }

    void remount_read_only() {
        ASSERT_EQ(::mount("kovalde-test", mount_point_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                          "size=128k"),
                  0)
            << std::strerror(errno);
    }

    TempFolder folder_;
    stdfs::path mount_point_;
    bool mounted_ = false;
};

TEST_F(SmallDiskTest, FullDiskIsAWriteErrorAndLosesNothing) {
    // 40 KiB of input needs about 96 KiB of text; the disk has about 80 KiB left.
    const Bytes bytes = random_bytes(40 * 1024, 7);
    write_file(mount_point_ / "app.bin", bytes);
    write_file(mount_point_ / "app.hex", kOldHex);

    const Outcome outcome = convert_file(mount_point_ / "app.bin");

    EXPECT_EQ(outcome.kind, OutcomeKind::WriteFailed) << outcome.text();
    EXPECT_EQ(outcome.reason, std::strerror(ENOSPC));
    EXPECT_EQ(read_file(mount_point_ / "app.hex"), kOldHex);
    EXPECT_EQ(read_file(mount_point_ / "app.bin"), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(names_in(mount_point_), (std::vector<std::string>{"app.bin", "app.hex"}));

    // Once there is room again the same input converts: the disk was the only trouble.
    stdfs::remove(mount_point_ / "app.hex");
    const Bytes small(bytes.begin(), bytes.begin() + 4096);
    write_file(mount_point_ / "app.bin", small);
    EXPECT_TRUE(convert_file(mount_point_ / "app.bin").ok());
    EXPECT_EQ(read_file(mount_point_ / "app.hex"), hex_of(small));
}

TEST_F(SmallDiskTest, ReadOnlyFileSystemCannotTakeTheOutput) {
    const Bytes bytes = random_bytes(1000, 8);
    write_file(mount_point_ / "app.bin", bytes);
    write_file(mount_point_ / "app.hex", kOldHex);
    remount_read_only();

    const Outcome outcome = convert_file(mount_point_ / "app.bin");

    EXPECT_EQ(outcome.kind, OutcomeKind::CreateFailed) << outcome.text();
    EXPECT_EQ(outcome.reason, std::strerror(EROFS));
    EXPECT_EQ(read_file(mount_point_ / "app.hex"), kOldHex);
    EXPECT_EQ(read_file(mount_point_ / "app.bin"), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(names_in(mount_point_), (std::vector<std::string>{"app.bin", "app.hex"}));
}

// A text into a binary image is written while it is first read, where the disk lets it. Where the
// disk does not, the text's own fault still comes first, with the words it has on a good disk, and
// the disk's fault after it. The text (600 KiB of data, more than the disk holds) lies elsewhere.
class TextToImageOnASmallDisk : public SmallDiskTest {
  protected:
    void SetUp() override {
        SmallDiskTest::SetUp();
        if (IsSkipped())
            return;
        const Bytes data = random_bytes(600 * 1024, 9);
        good_ = hex_of(data);
        // The last data line's checksum spoilt.
        bad_ = good_;
        const std::size_t last = bad_.rfind(":00000001FF") - 4;
        bad_[last] = bad_[last] == '0' ? '1' : '0';
        write_file(mount_point_ / "out.bin", kOldHex);
        bad_reason_ = convert_into(bad_, folder_ / "elsewhere.bin").reason;
        ASSERT_FALSE(bad_reason_.empty());
    }

    Outcome convert_into(const std::string& text, const stdfs::path& output) {
        write_file(folder_ / "in.hex", text);
        ConversionRequest request = request_of(InputFormat::Ihex, OutputFormat::Binary);
        request.inputs.front().path = folder_ / "in.hex";
        request.output.path = output;
        request.output.image.max_size = 1 << 20;
        return convert(request);
    }

    // Converts `text` onto the disk, and checks that the old image stays as it was.
    void expect_refused(const std::string& text, OutcomeKind kind, const std::string& reason) {
        const Outcome outcome = convert_into(text, mount_point_ / "out.bin");
        EXPECT_EQ(outcome.kind, kind) << outcome.text();
        EXPECT_EQ(outcome.reason, reason);
        EXPECT_EQ(read_file(mount_point_ / "out.bin"), kOldHex);
        EXPECT_EQ(names_in(mount_point_), std::vector<std::string>{"out.bin"});
    }

    std::string good_;
    std::string bad_;
    std::string bad_reason_;
};

TEST_F(TextToImageOnASmallDisk, FullGivesTheBadLineFirst) {
    expect_refused(bad_, OutcomeKind::InvalidHex, bad_reason_);
    expect_refused(good_, OutcomeKind::WriteFailed, std::strerror(ENOSPC));
}

TEST_F(TextToImageOnASmallDisk, ReadOnlyGivesTheBadLineFirst) {
    remount_read_only();
    expect_refused(bad_, OutcomeKind::InvalidHex, bad_reason_);
    expect_refused(good_, OutcomeKind::CreateFailed, std::strerror(EROFS));
}

// ---------------------------------------------------------------------------------------------
// The input changes while it is read.

// Prepared before the run, so that the change itself takes as little time as possible.
using Change = std::function<void(const stdfs::path& path)>;

struct InputChange {
    const char* name;
    // Makes the change for a file of `size` bytes, to be made while the run has read part of it.
    std::function<Change(std::size_t size)> prepare;
};

void PrintTo(const InputChange& change, std::ostream* out) {
    *out << change.name;
}

class InputChangeTest : public ::testing::TestWithParam<InputChange> {
  protected:
    TempFolder folder_;
};

TEST_P(InputChangeTest, IsAReadErrorThatKeepsTheOldHex) {
    const stdfs::path input = folder_ / "app.bin";
    const stdfs::path output = folder_ / "app.hex";
    const Bytes original = random_bytes(4 * 1024 * 1024, 9);
    write_file(input, original);
    write_file(output, kOldHex);

    // The change is made once the run has read and converted its first block, between two reads.
    const Change change = GetParam().prepare(original.size());
    std::uint64_t changed_at = 0;
    const Outcome outcome = convert_file(input, EncoderOptions{}, [&](std::uint64_t read) {
        if (changed_at == 0) {
            change(input);
            changed_at = read;
        }
    });

    ASSERT_GT(changed_at, 0u);
    ASSERT_LT(changed_at, original.size());
    EXPECT_EQ(outcome.kind, OutcomeKind::ReadFailed) << outcome.text();
    EXPECT_EQ(read_file(output), kOldHex);
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"app.bin", "app.hex"}));
}

void overwrite(const stdfs::path& path, std::size_t offset, const Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    WhileRead, InputChangeTest,
    ::testing::Values(
        InputChange{"TruncatedToHalf",
                    [](std::size_t size) -> Change {
                        return [=](const stdfs::path& path) { stdfs::resize_file(path, size / 2); };
                    }},
        InputChange{"TruncatedToNothing",
                    [](std::size_t) -> Change {
                        return [](const stdfs::path& path) { stdfs::resize_file(path, 0); };
                    }},
        InputChange{"OneByteAppended",
                    [](std::size_t size) -> Change {
                        return [=](const stdfs::path& path) { overwrite(path, size, Bytes{0x42}); };
                    }},
        InputChange{"GrownByAMebibyte",
                    [](std::size_t size) -> Change {
                        return [=, more = random_bytes(1024 * 1024, 10)](const stdfs::path& path) {
                            overwrite(path, size, more);
                        };
                    }},
        // The same size, other bytes throughout: no size check can see it.
        InputChange{"RewrittenInPlace",
                    [](std::size_t size) -> Change {
                        return [other = random_bytes(size, 11)](const stdfs::path& path) {
                            overwrite(path, 0, other);
                        };
                    }}),
    [](const ::testing::TestParamInfo<InputChange>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// The output's folder changes between the start of the run and the replace.

// Sets or clears the immutable flag, which stops even root from adding, renaming or removing
// entries: a folder that has become read-only under the run. Returns 0, or why it failed.
int set_immutable(const stdfs::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return errno;
    int flags = 0;
    int error = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
    if (error == 0) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        error = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
    }
    ::close(fd);
    return error;
}

// The input is a FIFO that the test writes, so the run waits in its reading, with its temporary
// file already made, for as long as the test needs to act on the output's folder.
class FolderChangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        stdfs::create_directory(out_folder_);
        write_file(output_, kOldHex);
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0) << std::strerror(errno);
    }

    void TearDown() override {
        if (immutable_)
            set_immutable(out_folder_, false);
    }

    // Starts the run, waits until it has made its temporary file and read the first bytes,
    // calls `act`, then lets the run finish.
    Outcome run_with(const std::function<void()>& act) {
        auto run = std::async(std::launch::async, [&] { return convert_file(fifo_, output_); });
        // Opened without blocking, so that a run that never opens its input fails the test
        // instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        int writer = -1;
        while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
            writer = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer < 0)
                std::this_thread::sleep_for(1ms);
        }
        if (writer < 0) {
            ADD_FAILURE() << "the run never opened its input";
            return run.get();
        }
        ::fcntl(writer, F_SETFL, 0);
        const Bytes bytes = random_bytes(1000, 12);
        EXPECT_EQ(::write(writer, bytes.data(), bytes.size()), 1000);

        bool temporary_seen = false;
        while (!temporary_seen && std::chrono::steady_clock::now() < deadline) {
            for (const auto& name : names_in(out_folder_))
                temporary_seen = temporary_seen || is_temporary_name(name);
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(temporary_seen) << "the run made no temporary file";
        act();
        ::close(writer);
        return run.get();
    }

    TempFolder folder_;
    stdfs::path fifo_ = folder_ / "app.bin";
    stdfs::path out_folder_ = folder_ / "out";
    stdfs::path output_ = out_folder_ / "app.hex";
    bool immutable_ = false;
};

TEST_F(FolderChangeTest, FolderRemovedBeforeTheReplaceIsAWriteError) {
    const Outcome outcome = run_with([&] { stdfs::remove_all(out_folder_); });

    EXPECT_EQ(outcome.kind, OutcomeKind::WriteFailed) << outcome.text();
    EXPECT_EQ(outcome.reason, std::strerror(ENOENT));
    EXPECT_FALSE(stdfs::exists(out_folder_));
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"app.bin"}));
}

TEST_F(FolderChangeTest, FolderReadOnlyBeforeTheReplaceIsAWriteError) {
    // Tried on a folder of its own first, so that a skip names its reason.
    const stdfs::path probe = folder_ / "probe";
    stdfs::create_directory(probe);
    const int error = set_immutable(probe, true);
    set_immutable(probe, false);
    stdfs::remove(probe);
    if (error == EPERM)
        GTEST_SKIP() << "setting the immutable flag needs root of the machine "
                        "(CAP_LINUX_IMMUTABLE), which no user namespace gives";
    if (error != 0)
        GTEST_SKIP() << "this file system has no immutable flag: " << std::strerror(error);

    const Outcome outcome = run_with([&] { immutable_ = set_immutable(out_folder_, true) == 0; });
    ASSERT_TRUE(immutable_) << "the immutable flag could not be set during the run";
    set_immutable(out_folder_, false);
    immutable_ = false;

    EXPECT_EQ(outcome.kind, OutcomeKind::WriteFailed) << outcome.text();
    EXPECT_EQ(read_file(output_), kOldHex);
    // A folder that refuses the new name refuses removals as well, so the temporary file may stay
    // behind under its own name; nothing else may.
    for (const auto& name : names_in(out_folder_)) {
        EXPECT_TRUE(name == "app.hex" || is_temporary_name(name)) << name;
    }
}

}  // namespace
}  // namespace kovalde
