// kovalde-cli as a shell starts it, ended or limited the ways a shell can: signals mid-run, a
// file-size limit, standard output redirected onto the input or closed under it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/formats/hex_encoder.h"
#include "tests/support/shell.h"
#include "tests/support/old_output.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace kovalde {
namespace {

namespace stdfs = std::filesystem;
using testing::Bytes;
using testing::quoted;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;
using namespace std::chrono_literals;

using testing::kOldHex;

struct ShellRun {
    int status;  // the exit status, or 128 + the signal that ended it
    std::string err;
};

// Runs `script` with /bin/sh, with $CLI set to kovalde-cli and the working folder `folder`.
ShellRun shell(const stdfs::path& folder, const std::string& script) {
    const std::string err = (folder / ".stderr").string();
    const std::string command = "cd " + quoted(folder.string()) +
                                " && CLI=" + quoted(KOVALDE_CLI_PATH) + " && (" + script + ") 2>" +
                                quoted(err);
    const int status = std::system(command.c_str());
    ShellRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(err)};
    stdfs::remove(err);
    return run;
}

// ---------------------------------------------------------------------------------------------
// Signals: the run is held mid-way by a FIFO input that the test feeds.

// Starts kovalde-cli on a FIFO that the test feeds, with every signal at its default action and
// none blocked, as a shell starts a program in the foreground, but for `ignored`, which it starts
// ignored, as nohup (SIGHUP) or a background job (SIGINT, SIGQUIT) would.
class HeldRun {
  public:
    HeldRun(TempFolder& folder, int ignored = 0) : folder_(folder), ignored_(ignored) {
        write_file(output_, kOldHex);
        EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0) << std::strerror(errno);
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;
    ~HeldRun() {
        if (writer_ >= 0)
            ::close(writer_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Starts the program and feeds it the first part of its input; returns once it has made its
    // temporary file and waits for more.
    void start() {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigfillset(&defaults);
        sigset_t none;
        sigemptyset(&none);
        struct sigaction saved {};
        if (ignored_ != 0) {
            // Inherited as it is: posix_spawn sets no signal to be ignored.
            sigdelset(&defaults, ignored_);
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(ignored_, &ignore, &saved);
        }
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        std::string program = KOVALDE_CLI_PATH;
        std::string input = fifo_.string();
        std::string option = "-o";
        std::string output = output_.string();
        char* argv[] = {program.data(), option.data(), output.data(), input.data(), nullptr};
        const int spawned =
            posix_spawn(&pid_, program.c_str(), nullptr, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
        if (ignored_ != 0)
            ::sigaction(ignored_, &saved, nullptr);
        ASSERT_EQ(spawned, 0);

        // Opened without blocking, so that a program that never opens its input fails the test
        // instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (writer_ < 0 && std::chrono::steady_clock::now() < deadline) {
            writer_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer_ < 0)
                std::this_thread::sleep_for(1ms);
        }
        ASSERT_GE(writer_, 0) << "kovalde-cli never opened its input";
        ::fcntl(writer_, F_SETFL, 0);
        feed(0, kFirstPart);

        // The program has made its temporary file once it is there; it then waits for more input.
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& name : folder_.names()) {
                if (name.rfind(".kovalde-", 0) == 0)
                    return;
            }
            std::this_thread::sleep_for(1ms);
        }
        FAIL() << "kovalde-cli made no temporary file";
    }

    // Feeds the rest of the input and ends it.
    void finish() {
        feed(kFirstPart, input_.size() - kFirstPart);
        ::close(writer_);
        writer_ = -1;
    }

    int wait() {
        int status = 0;
        EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
        pid_ = -1;
        return status;
    }

    pid_t pid() const { return pid_; }
    const Bytes& input() const { return input_; }
    const stdfs::path& output() const { return output_; }

  private:
    static constexpr std::size_t kFirstPart = 100000;

    void feed(std::size_t from, std::size_t size) {
        ASSERT_EQ(::write(writer_, input_.data() + from, size), static_cast<ssize_t>(size));
    }

    TempFolder& folder_;
    int ignored_;
    Bytes input_ = testing::random_bytes(160000, 41);
    stdfs::path fifo_ = folder_ / "app.bin";
    stdfs::path output_ = folder_ / "app.hex";
    pid_t pid_ = -1;
    int writer_ = -1;
};

std::string signal_name(int signal_number) {
    const char* name = sigabbrev_np(signal_number);
    return name ? name : "SIG" + std::to_string(signal_number);
}

// Every signal whose default action ends the program, less SIGKILL, which nothing can catch.
class SignalTest : public ::testing::TestWithParam<int> {
  protected:
    TempFolder folder_;
};

TEST_P(SignalTest, RemovesTheTemporaryFileAndEndsAsTheSignalWould) {
    HeldRun run(folder_);
    run.start();
    if (HasFatalFailure())
        return;

    ASSERT_EQ(::kill(run.pid(), GetParam()), 0);
    const int status = run.wait();

    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"app.bin", "app.hex"}));
    EXPECT_EQ(read_file(run.output()), kOldHex);
}

INSTANTIATE_TEST_SUITE_P(Cli, SignalTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGALRM,
                                           SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGABRT, SIGPWR),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return signal_name(info.param);
                         });

// A signal that the program was started with ignored stays ignored: under nohup a hangup must
// not end the run.
class IgnoredSignalTest : public ::testing::TestWithParam<int> {
  protected:
    TempFolder folder_;
};

TEST_P(IgnoredSignalTest, DoesNotEndTheRun) {
    HeldRun run(folder_, GetParam());
    run.start();
    if (HasFatalFailure())
        return;

    // Delivered before the program reads again: a pending signal is handled first.
    ASSERT_EQ(::kill(run.pid(), GetParam()), 0);
    run.finish();
    const int status = run.wait();

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(read_file(run.output()) == encode_hex(run.input().data(), run.input().size()));
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"app.bin", "app.hex"}));
}

INSTANTIATE_TEST_SUITE_P(Cli, IgnoredSignalTest, ::testing::Values(SIGHUP, SIGINT, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return signal_name(info.param);
                         });

// ---------------------------------------------------------------------------------------------
// Limits and redirections, each as a shell line.

class CliSafety : public ::testing::Test {
  protected:
    TempFolder folder_;
};

// The shell leaves SIGXFSZ at its default, which would end the program without a word.
TEST_F(CliSafety, AFileSizeLimitIsAWriteErrorWithNothingLeft) {
    write_file(folder_ / "big.bin", testing::random_bytes(10 * 1024 * 1024, 42));
    write_file(folder_ / "big.hex", kOldHex);

    const ShellRun run = shell(folder_.path(), "ulimit -f 1024 && \"$CLI\" big.bin");

    EXPECT_EQ(run.status, 1);
    // The output is the file at fault.
    EXPECT_EQ(run.err, "kovalde-cli: big.hex: ERRO AO GRAVAR O ARQUIVO .HEX: " +
                           std::string(std::strerror(EFBIG)) + "\n");
    EXPECT_EQ(read_file(folder_ / "big.hex"), kOldHex);
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"big.bin", "big.hex"}));
}

// A CPU-time limit ends the program with SIGXCPU mid-run, its temporary file beside the output
// already made: a soft limit alone, and `ulimit -t` (soft and hard alike; at the hard limit the
// kernel sends SIGKILL).
TEST_F(CliSafety, ACpuTimeLimitRemovesTheTemporaryFile) {
    write_file(folder_ / "out.hex", kOldHex);
    for (const char* limit : {"ulimit -S -t 1", "ulimit -t 2"}) {
        const ShellRun run = shell(folder_.path(), std::string(limit) +
                                                       " && head -c 4000000000 /dev/zero | "
                                                       "\"$CLI\" --record-size 255 - -o out.hex; "
                                                       "echo $? > status");

        EXPECT_EQ(read_file(folder_ / "status"), std::to_string(128 + SIGXCPU) + "\n")
            << limit << ": " << run.err;
        EXPECT_EQ(read_file(folder_ / "out.hex"), kOldHex) << limit;
        EXPECT_EQ(folder_.names(), (std::vector<std::string>{"out.hex", "status"})) << limit;
    }
}

TEST_F(CliSafety, StandardOutputOntoTheInputIsRefusedInEveryMode) {
    const Bytes input = testing::random_bytes(5000, 43);
    write_file(folder_ / "a.bin", input);
    for (const char* redirection : {"1<>a.bin", ">>a.bin"}) {
        const ShellRun run =
            shell(folder_.path(), std::string("\"$CLI\" -o - a.bin ") + redirection);

        EXPECT_EQ(run.status, 1) << redirection;
        EXPECT_EQ(run.err,
                  "kovalde-cli: a.bin: O ARQUIVO ESCOLHIDO JA E .HEX (-o names another file, -O "
                  "another format)\n")
            << redirection;
        EXPECT_TRUE(read_file(folder_ / "a.bin") == std::string(input.begin(), input.end()))
            << redirection;
    }
}

// A link to standard output is a pipe here, and the text goes down it.
TEST_F(CliSafety, ALinkToStandardOutputWritesIntoThePipe) {
    const Bytes input = testing::random_bytes(70000, 44);
    write_file(folder_ / "a.bin", input);
    stdfs::create_symlink("/proc/self/fd/1", folder_ / "out");

    const ShellRun run = shell(folder_.path(), "\"$CLI\" -o out a.bin | cat > piped.hex");

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(read_file(folder_ / "piped.hex") == encode_hex(input.data(), input.size()));
    EXPECT_TRUE(stdfs::is_symlink(folder_ / "out"));
}

// Like cat, the program ends quietly with SIGPIPE's status when the reader goes away; started
// with SIGPIPE ignored, it reports the write error instead, as cat does.
TEST_F(CliSafety, AClosedPipeEndsTheProgramQuietly) {
    write_file(folder_ / "a.bin", testing::random_bytes(4 * 1024 * 1024, 45));

    const ShellRun run =
        shell(folder_.path(), "(\"$CLI\" -o - a.bin; echo $? > status) | head -c 10 > /dev/null");

    EXPECT_EQ(read_file(folder_ / "status"), std::to_string(128 + SIGPIPE) + "\n");
    EXPECT_EQ(run.err, "");

    const ShellRun ignored =
        shell(folder_.path(),
              "(trap '' PIPE; \"$CLI\" -o - a.bin; echo $? > status) | head -c 10 > /dev/null");

    EXPECT_EQ(read_file(folder_ / "status"), "1\n");
    EXPECT_EQ(ignored.err, "kovalde-cli: a.bin: ERRO AO GRAVAR O ARQUIVO .HEX: " +
                               std::string(std::strerror(EPIPE)) + "\n");
}

TEST_F(CliSafety, InputsThatWouldShareAnOutputAreAUsageError) {
    write_file(folder_ / "fw.bin", Bytes{1});
    write_file(folder_ / "fw.img", Bytes{2});
    stdfs::create_directory(folder_ / "sub");
    write_file(folder_ / "sub" / "fw.bin", Bytes{3});
    stdfs::create_directory_symlink("sub", folder_ / "same");

    struct Case {
        std::string arguments;
        std::string first;
        std::string second;
    };
    for (const Case& c : {Case{"fw.bin fw.img", "fw.bin", "fw.img"},
                          Case{"sub/fw.bin fw.img same/fw.bin", "sub/fw.bin", "same/fw.bin"}}) {
        const ShellRun run = shell(folder_.path(), "\"$CLI\" " + c.arguments);

        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_NE(run.err.find(c.first + " and " + c.second + " would both be written to"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(stdfs::exists(folder_ / "fw.hex")) << c.arguments;
        EXPECT_FALSE(stdfs::exists(folder_ / "sub" / "fw.hex")) << c.arguments;
    }
}

TEST_F(CliSafety, HelpThatCannotBeWrittenIsAnError) {
    if (::mknod((folder_ / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    for (const char* option : {"--help", "--version"}) {
        const ShellRun run = shell(folder_.path(), std::string("\"$CLI\" ") + option + " > full");
        EXPECT_EQ(run.status, 1) << option;
        EXPECT_EQ(run.err, "kovalde-cli: write error: " + std::string(std::strerror(ENOSPC)) + "\n")
            << option;
    }
}

TEST_F(CliSafety, ABaseThatPushesTheImagePast4GibSaysSo) {
    write_file(folder_ / "two.bin", Bytes{1, 2});

    const ShellRun run = shell(folder_.path(), "\"$CLI\" --base 0xFFFFFFFF two.bin");

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "kovalde-cli: two.bin: ARQUIVO GRANDE DEMAIS PARA .HEX: the base 0xFFFFFFFF and 2 "
              "bytes end at 0x100000001, past the 4 GiB of 32-bit addresses\n");
}

}  // namespace
}  // namespace kovalde
