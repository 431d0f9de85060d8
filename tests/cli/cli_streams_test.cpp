// kovalde-cli's standard streams and messages: started with one of them closed, with standard
// input copied aside (where no signal can leave the copy behind), and with names that hold
// control characters.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "tests/support/case_name.h"
#include "tests/support/elf_builder.h"
#include "tests/support/hex_lines.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace kovalde {
namespace {

namespace stdfs = std::filesystem;
using testing::Bytes;
using testing::CliRun;
using testing::hex_line;
using testing::kHexEnd;
using testing::quoted;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;
using namespace std::chrono_literals;

// Each run works in `folder` with a folder of its own for temporary files ($TMPDIR), which must
// be empty afterwards.
class CliStreams : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(folder / "fw.hex", hex_line(0, 0x10, {1, 2, 3}) + kHexEnd);
        testing::ElfSpec spec;
        spec.entry = 0x08000000;
        spec.segments = {{0x100, 0x08000000, 0x200}};
        write_file(folder / "fw.elf", testing::build_elf(spec, 0x400));
        write_file(folder / "fw.bin", testing::random_bytes(3000, 61));
    }

    void TearDown() override {
        EXPECT_EQ(scratch.names(), std::vector<std::string>{}) << "temporary files were left";
    }

    // `script` goes through the shell as it is; $CLI is kovalde-cli. Standard error is caught
    // only where the script leaves it open.
    CliRun shell(const std::string& script) {
        const std::string command = "cd " + quoted(folder.path().string()) +
                                    " && export TMPDIR=" + quoted(scratch.path().string()) +
                                    " CLI=" + quoted(KOVALDE_CLI_PATH) + " && (" + script + ") >" +
                                    quoted((streams / "out").string()) + " 2>" +
                                    quoted((streams / "err").string());
        const int status = std::system(command.c_str());
        return CliRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(streams / "out"),
                      read_file(streams / "err")};
    }

    TempFolder folder;
    TempFolder scratch;
    TempFolder streams;
};

// ---------------------------------------------------------------------------------------------
// A standard stream closed at start-up: no file that the program opens may take its place.

struct ClosedStreamCase {
    const char* name;
    std::string script;
    int status;
    std::string err;     // for the cases that leave standard error open
    const char* output;  // a file that must hold `expected`, or nullptr
    std::string expected;
};

void PrintTo(const ClosedStreamCase& c, std::ostream* os) {
    *os << c.name;
}

class ClosedStream : public CliStreams, public ::testing::WithParamInterface<ClosedStreamCase> {};

TEST_P(ClosedStream, IsAnErrorWhereItIsUsedAndHarmlessElsewhere) {
    const ClosedStreamCase& c = GetParam();
    const CliRun result = shell(c.script);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    if (c.output)
        EXPECT_TRUE(read_file(folder / c.output) == c.expected) << c.output;
    else
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"fw.bin", "fw.elf", "fw.hex"}));
}

std::string bin_hex() {
    const Bytes bytes = testing::random_bytes(3000, 61);
    return encode_hex(bytes.data(), bytes.size());
}

const std::string kWriteClosed = "ERRO AO GRAVAR O ARQUIVO .BIN: standard output is closed\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosedStream,
    ::testing::Values(
        ClosedStreamCase{"output_closed_hex_to_binary",
                         "\"$CLI\" -I ihex -O binary -o - fw.hex >&-", 1,
                         "kovalde-cli: fw.hex: " + kWriteClosed, nullptr, ""},
        ClosedStreamCase{"output_closed_elf_to_binary", "\"$CLI\" -I elf -O binary -o - fw.elf >&-",
                         1, "kovalde-cli: fw.elf: " + kWriteClosed, nullptr, ""},
        ClosedStreamCase{"output_closed_elf_to_hex", "\"$CLI\" -I elf -o - fw.elf >&-", 1,
                         "kovalde-cli: fw.elf: ERRO AO GRAVAR O ARQUIVO .HEX: standard output is "
                         "closed\n",
                         nullptr, ""},
        ClosedStreamCase{"output_closed_binary_from_standard_input", "\"$CLI\" - -o - < fw.bin >&-",
                         1,
                         "kovalde-cli: -: ERRO AO GRAVAR O ARQUIVO .HEX: standard output is "
                         "closed\n",
                         nullptr, ""},
        ClosedStreamCase{"output_closed_file_output", "\"$CLI\" -o out.hex fw.bin >&-", 0, "",
                         "out.hex", bin_hex()},
        ClosedStreamCase{"input_closed_elf", "\"$CLI\" -I elf - -o out.hex <&-", 1,
                         "kovalde-cli: -: NAO FOI POSSIVEL ABRIR O ARQUIVO: standard input is "
                         "closed\n",
                         nullptr, ""},
        ClosedStreamCase{"input_closed_binary", "\"$CLI\" - -o out.hex <&-", 1,
                         "kovalde-cli: -: NAO FOI POSSIVEL ABRIR O ARQUIVO: standard input is "
                         "closed\n",
                         nullptr, ""},
        ClosedStreamCase{"input_closed_file_input",
                         "\"$CLI\" -I ihex -O binary -o out.bin fw.hex <&-", 0, "", "out.bin",
                         "\x01\x02\x03"},
        ClosedStreamCase{"error_closed_conversion",
                         "\"$CLI\" -I ihex -O binary -o out.bin fw.hex 2>&-", 0, "", "out.bin",
                         "\x01\x02\x03"},
        ClosedStreamCase{"error_closed_failure", "\"$CLI\" missing.bin 2>&-; echo $? > status", 0,
                         "", "status", "1\n"},
        ClosedStreamCase{"all_closed", "\"$CLI\" -I ihex -O binary -o out.bin fw.hex <&- >&- 2>&-",
                         0, "", "out.bin", "\x01\x02\x03"}),
    [](const auto& info) { return testing::case_name(info.param.name); });

// The binary image from standard input with standard output closed: the image used to go into
// the program's own copy of its input, which took descriptor 1.
TEST_F(CliStreams, OutputClosedIsAWriteErrorEvenForAnEmptyImage) {
    write_file(folder / "empty.hex", kHexEnd);
    const CliRun result = shell("\"$CLI\" -I ihex -O binary -o - - < empty.hex >&-");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "kovalde-cli: -: " + kWriteClosed);
}

// ---------------------------------------------------------------------------------------------
// Standard input copied aside for ELF and HEX input: a file without a name in $TMPDIR.

// The names of what process `pid` has open that lead into `folder`.
std::vector<std::string> open_files_in(pid_t pid, const stdfs::path& folder) {
    std::vector<std::string> found;
    const stdfs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : stdfs::directory_iterator(fds, error)) {
        const stdfs::path target = stdfs::read_symlink(entry.path(), error);
        if (!error && target.string().rfind(folder.string() + "/", 0) == 0)
            found.push_back(target.string());
    }
    return found;
}

TEST_F(CliStreams, TheCopyOfStandardInputHasNoNameSoEvenSigkillLeavesNothing) {
    const stdfs::path fifo = folder / "in.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    // The copy is made before anything else is read: the program waits in it for more input.
    const std::string script = "export TMPDIR=" + quoted(scratch.path().string()) + "; exec " +
                               quoted(KOVALDE_CLI_PATH) + " -I ihex -O binary - -o out.bin < " +
                               quoted(fifo.string());
    std::string sh = "/bin/sh";
    std::string flag = "-c";
    std::string line = script;
    char* argv[] = {sh.data(), flag.data(), line.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, sh.c_str(), nullptr, nullptr, argv, environ), 0);
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string text = hex_line(0, 0, {1, 2, 3});
    ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));

    std::vector<std::string> copies;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (copies.empty() && std::chrono::steady_clock::now() < deadline) {
        copies = open_files_in(pid, scratch.path());
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(copies.size(), 1u) << "the program made no copy in $TMPDIR";
    // Open, yet nowhere in the folder.
    EXPECT_EQ(scratch.names(), std::vector<std::string>{});

    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(writer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(scratch.names(), std::vector<std::string>{});
}

// A pipe named by its path cannot be opened again for the last comparison: a run through the
// image compares the copy it made, as for standard input, and ends.
TEST_F(CliStreams, ANamedPipeReadThroughTheImageIsComparedInItsCopy) {
    for (const char* run : {"-I ihex --crop 0 0xFFFFFFFF -O binary -o out.bin", "-I ihex -o out.c",
                            "-I ihex --info", "-o out.hex --at 0x100 fw.bin -I ihex"}) {
        SCOPED_TRACE(run);
        const CliRun result =
            shell(std::string("rm -f in.fifo out.*; mkfifo in.fifo && "
                              "{ cat fw.hex > in.fifo & } && timeout 20 \"$CLI\" ") +
                  run + " in.fifo");
        EXPECT_EQ(result.status, 0) << result.err;
    }
    EXPECT_EQ(read_file(folder / "out.hex").substr(0, 17), ":03001000010203E7");
}

TEST_F(CliStreams, AnEmptyTmpdirIsUnsetAndAFailureNamesTmpdir) {
    const CliRun empty = shell("TMPDIR= \"$CLI\" -I ihex -O binary - -o - < fw.hex");
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "\x01\x02\x03");

    const CliRun missing = shell("cat fw.elf | TMPDIR=no/such \"$CLI\" -I elf - -o out.hex");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "kovalde-cli: -: ERRO AO LER O ARQUIVO: no/such ($TMPDIR): " +
                               std::string(std::strerror(ENOENT)) + "\n");

    // A binary image for standard output is built in a file there too.
    const CliRun image = shell("TMPDIR=no/such \"$CLI\" -I ihex -O binary -o - fw.hex");
    EXPECT_EQ(image.status, 1);
    EXPECT_EQ(image.err,
              "kovalde-cli: fw.hex: NAO FOI POSSIVEL CRIAR O ARQUIVO .BIN: no/such "
              "($TMPDIR): " +
                  std::string(std::strerror(ENOENT)) + "\n");

    // A control character in the folder's name is written out: the message stays one line.
    const CliRun odd = shell(
        "cat fw.elf | TMPDIR=\"$(printf 'no\\nsuch\\302\\233')\" \"$CLI\" -I elf - -o out.hex");
    EXPECT_EQ(odd.status, 1);
    EXPECT_EQ(odd.err, "kovalde-cli: -: ERRO AO LER O ARQUIVO: no\\x0Asuch\\xC2\\x9B ($TMPDIR): " +
                           std::string(std::strerror(ENOENT)) + "\n");

    // A file-size limit stops the copy: the same read error, naming where the copy was made.
    write_file(folder / "big.hex", std::string(70000, '\n') + kHexEnd);
    const CliRun limited = shell("ulimit -f 8 && cat big.hex | \"$CLI\" -I ihex -O binary - -o -");
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err, "kovalde-cli: -: ERRO AO LER O ARQUIVO: " + scratch.path().string() +
                               " ($TMPDIR): " + std::strerror(EFBIG) + "\n");

    // So does the image built there for standard output: 64 KiB and a byte, past 8 KiB.
    write_file(folder / "wide.hex",
               std::string(":0100000001FE\n:020000040001F9\n:0100000001FE\n") + kHexEnd);
    const CliRun image_limited =
        shell("ulimit -f 8 && \"$CLI\" -I ihex -O binary -o - wide.hex | wc -c");
    EXPECT_EQ(image_limited.err,
              "kovalde-cli: wide.hex: ERRO AO GRAVAR O ARQUIVO .BIN: " + scratch.path().string() +
                  " ($TMPDIR): " + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(image_limited.out, "0\n") << "nothing goes out before the image is whole";
}

// A read error is an error: standard input that is a folder cannot be read at all.
TEST_F(CliStreams, StandardInputThatCannotBeReadIsAReadError) {
    stdfs::create_directory(folder / "dir");
    for (const std::string format : {"-I elf", "-I ihex -O binary", "-I binary"}) {
        const CliRun result = shell("\"$CLI\" " + format + " - -o out < dir");
        EXPECT_EQ(result.status, 1) << format;
        EXPECT_EQ(result.err, "kovalde-cli: -: ERRO AO LER O ARQUIVO: " +
                                  std::string(std::strerror(EISDIR)) + "\n")
            << format;
        EXPECT_FALSE(stdfs::exists(folder / "out")) << format;
    }
}

// ---------------------------------------------------------------------------------------------
// Names with control characters: one line per message, and the name as the shell's $'...'.

struct NameCase {
    const char* description;
    std::string name;
    std::string shown;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.description;
}

class ControlCharacters : public CliStreams, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ControlCharacters, AreQuotedAndTheMessageIsOneLine) {
    const NameCase& c = GetParam();
    const CliRun missing = shell("\"$CLI\" " + quoted(c.name));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "kovalde-cli: " + c.shown + ": NAO FOI POSSIVEL ABRIR O ARQUIVO: " +
                               std::strerror(ENOENT) + "\n");

    // A note and a usage error name it the same way.
    write_file(folder / c.name, read_file(folder / "fw.hex") + "trailing text\n");
    const CliRun note = shell("\"$CLI\" -I ihex -O binary -o out.bin " + quoted(c.name));
    EXPECT_EQ(note.status, 0);
    EXPECT_EQ(note.err,
              "kovalde-cli: " + c.shown + ": note: the text after the end record was ignored\n");
    const CliRun shared = shell("\"$CLI\" " + quoted(c.name) + " " + quoted(c.name));
    EXPECT_EQ(shared.status, 2);
    EXPECT_EQ(shared.err.rfind("kovalde-cli: " + c.shown + " and " + c.shown, 0), 0u) << shared.err;
    EXPECT_EQ(std::count(shared.err.begin(), shared.err.end(), '\n'), 2) << shared.err;

    // What is shown is the name itself to a shell that reads it back.
    if (c.shown != c.name) {
        write_file(streams / "quoted", "printf %s " + c.shown);
        const CliRun back = shell("bash " + quoted((streams / "quoted").string()));
        EXPECT_TRUE(back.out == c.name) << back.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ControlCharacters,
    ::testing::Values(
        NameCase{"plain", "fw 1.bin", "fw 1.bin"}, NameCase{"newline", "a\nb.bin", "$'a\\nb.bin'"},
        NameCase{"carriage_return_and_tab", "a\r\tb", "$'a\\r\\tb'"},
        NameCase{"escape_sequence", "\x1b[31mred", "$'\\x1B[31mred'"},
        NameCase{"delete_and_bell", "a\x7f\x07", "$'a\\x7F\\x07'"},
        NameCase{"quote_and_backslash_with_newline", "it's\\\n", "$'it\\'s\\\\\\n'"},
        NameCase{"c1_control",
                 "csi\xc2\x9b"
                 "2J",
                 "$'csi\\xC2\\x9B2J'"},
        NameCase{"utf8_letters", "pr\xc3\xa9-\xc2\xa0.bin", "pr\xc3\xa9-\xc2\xa0.bin"},
        // Bytes that are not UTF-8, among them the 8-bit CSI and NEL.
        NameCase{"lone_8_bit_csi_and_nel",
                 "a\x9b"
                 "2J\x85.bin",
                 "$'a\\x9B2J\\x85.bin'"},
        NameCase{"cut_short_and_overlong", "a\xe2\x80\xc0\xaf", "$'a\\xE2\\x80\\xC0\\xAF'"},
        // Characters that break a line or turn its text around.
        NameCase{"line_and_paragraph_separators", "a\xe2\x80\xa8z\xe2\x80\xa9",
                 "$'a\\xE2\\x80\\xA8z\\xE2\\x80\\xA9'"},
        NameCase{"bidirectional_controls",
                 "\xe2\x80\xaa\xe2\x80\xae"
                 "exe.bin\xe2\x81\xa6\xe2\x81\xa9",
                 "$'\\xE2\\x80\\xAA\\xE2\\x80\\xAEexe.bin\\xE2\\x81\\xA6\\xE2\\x81\\xA9'"},
        NameCase{"other_signs_and_four_byte_letters",
                 "\xe2\x80\xb0\xe2\x81\xa5\xf0\x9f\x94\xa7.bin",
                 "\xe2\x80\xb0\xe2\x81\xa5\xf0\x9f\x94\xa7.bin"}),
    [](const auto& info) { return testing::case_name(info.param.description); });

}  // namespace
}  // namespace kovalde
