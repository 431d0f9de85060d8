// What kovalde-cli tells on standard error beyond its errors: the lines of -v, the progress line
// on a terminal, and the silence of -q.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::Bytes;
using testing::CliRun;
using testing::read_file;
using testing::run_in_folder;
using testing::TempFolder;
using testing::write_file;

// Two records of 19 and 13 characters with their CR LF, 32 bytes in all, which is the size that -v
// reports for fw.hex. The checksum F7 brings 03 + 01 + 02 + 03 = 09 to zero in its low byte.
constexpr const char* kHexOfThree = ":03000000010203F7\r\n:00000001FF\r\n";

// One run of the program and what it must say. The expression has to cover standard error from end
// to end, so one line too many fails the case as surely as a missing one; literal parentheses are
// escaped for that reason.
struct VerboseCase {
    const char* name;
    const char* arguments;  // run in a folder that holds the files below
    const char* err;        // a regular expression for all of standard error
};

// Puts the same small inputs into a fresh folder before each test. The cases of one test share
// that folder, so what one case writes is still there for the next unless the loop removes it.
class CliVerbose : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(folder / "fw.bin", Bytes{0x01, 0x02, 0x03});
        write_file(folder / "app.bin", Bytes{0x01, 0x02, 0x03});
        write_file(folder / "fw.hex", std::string(kHexOfThree));
        // Intel HEX lines in a file whose name says nothing.
        write_file(folder / "raw", std::string(":02100000AABB89\r\n:0400000508000131BD\r\n"
                                               ":00000001FF\r\n"));
        // The same image with text behind its end record, which makes the program give a note: one
        // case expects the note, another expects -q to silence it.
        write_file(folder / "tail.hex", std::string(kHexOfThree) + "left over\r\n");
    }

    // The program's path is quoted so that a space in it survives the shell, while the arguments
    // are left for the shell to split into words.
    CliRun run(const std::string& arguments) {
        return run_in_folder(folder.path(), std::string("'") + KOVALDE_CLI_PATH + "' " + arguments);
    }

    TempFolder folder;
};

// Input lines come in the order of the command line, and the output line last. Sizes are those of
// the files: app.hex has 49 bytes because the base 0x08000000 adds an extended address record of
// 17 to the 32 of the plain text. With -I binary the 32 characters of fw.hex are themselves the
// data, hence 0x00 to 0x1F. Only the elapsed time varies from run to run, so it is matched by
// pattern.
TEST_F(CliVerbose, TellsEachInputWhyItsFormatAndWhatWasWritten) {
    const VerboseCase cases[] = {
        {"raw binary by its extension, at its base", "-v --base 0x08000000 app.bin",
         "kovalde-cli: app.bin: binary \\(its extension\\), 3 bytes, data 0x08000000 to "
         "0x08000002 "
         "\\(3 bytes\\), no start address\n"
         "kovalde-cli: app.hex: wrote Intel HEX, 49 bytes in [0-9]+\\.[0-9]{2} s\n"},
        {"Intel HEX by its extension", "--verbose -o out.bin fw.hex",
         "kovalde-cli: fw.hex: Intel HEX \\(its extension\\), 32 bytes, data 0x00000000 to "
         "0x00000002 \\(3 bytes\\), no start address\n"
         "kovalde-cli: out.bin: wrote binary, 3 bytes in [0-9.]+ s\n"},
        {"Intel HEX by its content, with a start address", "-v -o out.srec raw",
         "kovalde-cli: raw: Intel HEX \\(its content\\), 51 bytes, data 0x00001000 to 0x00001001 "
         "\\(2 bytes\\), start 0x08000131\n"
         "kovalde-cli: out.srec: wrote S-record, 60 bytes in [0-9.]+ s\n"},
        {"the format -I names, to standard output", "-v -I binary -o - fw.hex",
         "kovalde-cli: fw.hex: binary \\(-I\\), 32 bytes, data 0x00000000 to 0x0000001F \\(32 "
         "bytes\\), no start address\n"
         "kovalde-cli: wrote Intel HEX to standard output in [0-9.]+ s\n"},
        {"each input of a merge, --at named", "-v -o merged.hex --at 0x100 fw.bin fw.hex",
         "kovalde-cli: fw.bin: binary \\(--at\\), 3 bytes, data 0x00000100 to 0x00000102 \\(3 "
         "bytes\\), no start address\n"
         "kovalde-cli: fw.hex: Intel HEX \\(its extension\\), 32 bytes, data 0x00000000 to "
         "0x00000002 \\(3 bytes\\), no start address\n"
         "kovalde-cli: merged.hex: wrote Intel HEX, [0-9]+ bytes in [0-9.]+ s\n"},
        {"--info: the inputs only", "-v --info fw.hex",
         "kovalde-cli: fw.hex: Intel HEX \\(its extension\\), 32 bytes, data 0x00000000 to "
         "0x00000002 \\(3 bytes\\), no start address\n"},
        {"a failed run: the inputs seen, then the error, no output line",
         "-v -o merged.hex fw.hex missing.hex",
         "kovalde-cli: fw.hex: Intel HEX \\(its extension\\)[^\n]*\n"
         "kovalde-cli: missing.hex: [^\n]*\n"},
        {"silent by default", "-o out.hex fw.bin", ""},
        {"-q: no notes", "-q -o out.bin tail.hex", ""},
        {"the note that -q silences", "-o out.bin tail.hex",
         "kovalde-cli: tail.hex: note: the text after the end record was ignored\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun result = run(c.arguments);
        // regex_match, unlike regex_search, accepts only a match of the whole text, so an empty
        // expression demands silence.
        EXPECT_TRUE(std::regex_match(result.err, std::regex(c.err))) << result.err;
        // Several cases share these output names, so each starts without the file of an earlier
        // one. Removing a file that does not exist is no error, so the loop need not know which
        // one the case wrote.
        std::filesystem::remove(folder / "out.hex");
        std::filesystem::remove(folder / "out.bin");
        std::filesystem::remove(folder / "out.srec");
    }
}

// A file whose name says nothing, by its content: a text by its first record line, so that a
// damaged one is refused naming its bad line; anything else as raw binary, -v saying why.
TEST_F(CliVerbose, RecognisesAFileByItsContentAndSaysWhy) {
    // The content is a std::string, not a C string, because some of the cases hold a zero byte.
    struct Case {
        const char* name;
        std::string content;
        const char* err;  // a regular expression for all of standard error
    };
    // Takes the size explicitly: built from the literal alone, the string for ":10\x00\xFF" would
    // end at the zero byte and hold 3 bytes instead of 5.
    const auto bytes = [](const char* text, std::size_t size) { return std::string(text, size); };
    const Case cases[] = {
        {"damaged Intel HEX", ":0100100041AE\n:0100110042AE\n:00000001FF\n",
         "kovalde-cli: fw: ARQUIVO .HEX INVALIDO: line 2: checksum is AE, expected AC \\(Intel "
         "HEX by its content\\)\n"},
        {"damaged S-record after a byte order mark and blank lines",
         "\xEF\xBB\xBF\r\n\nS9030000FC\nS1050010AABB9F\n",
         "kovalde-cli: fw: ARQUIVO S-RECORD INVALIDO: line 1: starts with byte 0xEF, expected "
         "'S' \\(S-record by its content\\)\n"},
        {"damaged S-record", "S1050010AABB9F\nS9030000FC\n",
         "kovalde-cli: fw: ARQUIVO S-RECORD INVALIDO: line 1: checksum is 9F, expected 85 "
         "\\(S-record by its content\\)\n"},
        {"damaged TI-TXT", "@1000\n01 0G\nq\n",
         "kovalde-cli: fw: ARQUIVO TI-TXT INVALIDO: line 2: 'G' is not a hex digit \\(TI-TXT by "
         "its content\\)\n"},
        {"TI-TXT", "@1000\r\n01 02\r\nq\r\n",
         "kovalde-cli: fw: TI-TXT \\(its content\\), 17 bytes, data 0x00001000 to 0x00001001 "
         "\\(2 bytes\\), no start address\n"
         "kovalde-cli: out.bin: wrote binary, 2 bytes in [0-9.]+ s\n"},
        {"text that is no record", "hello\n:00000001FF\n",
         "kovalde-cli: fw: binary \\(its first line is no record\\), 18 bytes[^\n]*\n"
         "kovalde-cli: out.bin: wrote binary, 18 bytes in [0-9.]+ s\n"},
        {"binary that begins with ':'", bytes(":10\x00\xFF", 5),
         "kovalde-cli: fw: binary \\(its content is not text\\), 5 bytes[^\n]*\n[^\n]*\n"},
        {"binary that begins with S0", bytes("S00\x01\x02", 5),
         "kovalde-cli: fw: binary \\(its content is not text\\), 5 bytes[^\n]*\n[^\n]*\n"},
        {"binary that begins with '@'", bytes("@0\x7F", 3),
         "kovalde-cli: fw: binary \\(its content is not text\\), 3 bytes[^\n]*\n[^\n]*\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, whose name has no extension, so that the content
        // alone can decide the format.
        write_file(folder / "fw", c.content);
        const CliRun result = run("-v -o out.bin fw");
        EXPECT_TRUE(std::regex_match(result.err, std::regex(c.err))) << result.err;
        std::filesystem::remove(folder / "out.bin");
    }
}

TEST_F(CliVerbose, VerboseAndQuietTogetherAreAUsageError) {
    // fw.bin exists, so the failure can only come from the two options.
    const CliRun result = run("-v -q fw.bin");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("--verbose and --quiet"), std::string::npos) << result.err;
}

// A run of kovalde-cli that reads a FIFO fed slowly, 64 KiB each 100 ms for two seconds, with
// its standard error a pseudo-terminal or a file.
struct SlowRun {
    // Stays -1 when the run could not be set up or the program was ended by a signal, so a test
    // that expects 0 fails in both cases.
    int status = -1;
    std::string err;  // what the terminal or the file received
};

// Runs on a thread of its own beside the program. It gives up after 20 seconds without a reader,
// so that joining it ends even when the program never opened the FIFO; a blocking open would wait
// forever there.
void feed_slowly(const std::filesystem::path& fifo, std::size_t chunks) {
    // Opening without a reader fails at once; the program opens it soon after it starts.
    int fd = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
        fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0)
        return;
    ::fcntl(fd, F_SETFL, 0);  // blocking from here on
    const std::vector<char> chunk(64 * 1024, 'x');
    for (std::size_t i = 0; i < chunks; ++i) {
        std::size_t done = 0;
        // A write to a pipe may take only part of the chunk, so the rest is offered again from
        // where it stopped.
        while (done < chunk.size()) {
            const ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            done += static_cast<std::size_t>(n);
        }
        // The pause stretches 20 chunks over about two seconds, long enough for a progress line to
        // appear. Closing the FIFO afterwards is what the program sees as the end of its input.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(fd);
}

// Starts the program on the FIFO, feeds it, and collects its standard error and exit status. All
// strings are made before the fork, so that the child only has to make plain system calls up to
// execv.
SlowRun run_slowly(const TempFolder& folder, bool terminal, const std::vector<std::string>& extra) {
    const std::filesystem::path fifo = folder / "slow.bin";
    if (::mkfifo(fifo.c_str(), 0600) != 0)
        return {};
    std::vector<std::string> arguments{KOVALDE_CLI_PATH};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back("-o");
    arguments.push_back((folder / "slow.hex").string());
    arguments.push_back(fifo.string());
    // These pointers lead into the strings of `arguments`, which must therefore not change or grow
    // from here on. execv needs the null pointer as the end of the list.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int master = -1;
    std::string slave_name;
    if (terminal) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test.
        // The other side can be opened only after grantpt and unlockpt.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return {};
        // Copied at once, as ptsname returns a buffer that a later call may overwrite.
        slave_name = ::ptsname(master);
    }
    const std::filesystem::path err_file = folder / "err";
    // Forked before the feeder thread starts, so the child does not inherit a process in the
    // middle of that thread's work.
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = terminal ? ::open(slave_name.c_str(), O_RDWR | O_NOCTTY)
                                 : ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit status 127 marks a program that could not be started, as in a shell. _exit leaves
        // without running the test program's own exit handlers in the child.
        if (err < 0 || ::dup2(err, STDERR_FILENO) < 0)
            ::_exit(127);
        ::close(err);
        if (master >= 0)
            ::close(master);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // 20 chunks of 64 KiB, 1310720 bytes, the size that the progress test compares against.
    std::thread feeder(feed_slowly, fifo, 20);
    SlowRun run;
    if (terminal) {
        // Read until the program has ended and the terminal is closed on its side.
        char buffer[4096];
        // Comes before waitpid because a terminal that nobody reads fills up and would stall the
        // program. The parent holds only the master side, so once the program has ended the read
        // fails (EIO on Linux) or returns 0, and the loop stops.
        for (;;) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                run.err.append(buffer, static_cast<std::size_t>(n));
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    feeder.join();
    if (master >= 0)
        ::close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after waitpid, when the program can add nothing more to the file.
    if (!terminal)
        run.err = read_file(err_file);
    return run;
}

TEST(CliProgress, ShowsOnATerminalThenClearsItself) {
    TempFolder folder;
    const SlowRun run = run_slowly(folder, true, {});
    EXPECT_EQ(run.status, 0);
    // The line is rewritten in place: no line break, each one after a carriage return, and the
    // last write blanks it and returns to the start of the line.
    EXPECT_EQ(run.err.find('\n'), std::string::npos) << run.err;
    // Searched, not matched as a whole: how often the line is rewritten, and with which amounts
    // and speeds, depends on timing.
    EXPECT_TRUE(std::regex_search(run.err, std::regex("\rkovalde-cli: [0-9.]+ (KiB|MiB), [0-9.]+ "
                                                      "(bytes|KiB|MiB)/s")))
        << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex("\r +\r$"))) << run.err;
    // The whole input converted.
    write_file(folder / "same.bin", std::string(20 * 64 * 1024, 'x'));
    // Converts the same bytes from a regular file, so that the slow pipe can be held to an
    // ordinary run. The texts have over 2.6 million characters, and comparing them inside
    // EXPECT_TRUE keeps a difference from printing both.
    ASSERT_EQ(
        testing::run_in_folder(folder.path(), std::string("'") + KOVALDE_CLI_PATH + "' same.bin")
            .status,
        0);
    EXPECT_TRUE(read_file(folder / "slow.hex") == read_file(folder / "same.hex"));
}

// Both runs last as long as the one above that does show progress, so the silence is not for want
// of time. The status is checked too, because a run that could not be set up also leaves an empty
// text.
TEST(CliProgress, NeverWithQuietOrWhenStandardErrorIsAFile) {
    {
        SCOPED_TRACE("-q on a terminal");
        TempFolder folder;
        const SlowRun run = run_slowly(folder, true, {"-q"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
    {
        SCOPED_TRACE("standard error a file");
        TempFolder folder;
        const SlowRun run = run_slowly(folder, false, {});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
}  // namespace kovalde
