/*
 * Runs the built kovalde-cli through the shell and checks what a user sees: exit status, both
 * output streams and the files left behind. The conversion tests write inputs into a temporary
 * folder, start the program, then compare its output with literal records or with encode_hex
 * called on the same bytes. Exit status 0 means success, 1 that some file failed, 2 a usage error.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/formats/hex_encoder.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace kovalde {
namespace {

using testing::Bytes;
using testing::CliRun;
using testing::quoted;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

class CliProgram : public ::testing::Test {
  protected:
    // Each argument is quoted on its own, so spaces and shell characters reach the program
    // unchanged. The next call overwrites both capture files.
    CliRun run(const std::vector<std::string>& arguments) {
        std::string command = quoted(KOVALDE_CLI_PATH);
        for (const auto& argument : arguments)
            command += " " + quoted(argument);
        command += " >" + quoted(streams.path() / "out") + " 2>" + quoted(streams.path() / "err");
        const int status = std::system(command.c_str());
        // std::system returns a wait status, which needs decoding; -1 stands for a shell that did
        // not exit normally.
        return CliRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                      read_file(streams.path() / "out"), read_file(streams.path() / "err")};
    }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    TempFolder folder;
    // Kept apart from `folder`, so that listing the latter shows no capture files.
    TempFolder streams;
};

TEST_F(CliProgram, ConvertsEveryFileSilentlyAndByteForByte) {
    const Bytes large = testing::random_bytes(5 * 1024 * 1024 + 7);
    const Bytes small{0x01, 0x02, 0x03};
    write_file(folder / "large.bin", large);
    write_file(folder / "small", small);

    const CliRun result = run({path("large.bin"), path("small")});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(read_file(folder / "large.hex") == encode_hex(large.data(), large.size()));
    // The last byte brings each record's sum to zero modulo 256: 03+01+02+03 is 09, and 0x100-0x09
    // is F7.
    EXPECT_EQ(read_file(folder / "small.hex"), ":03000000010203F7\r\n:00000001FF\r\n");
}

TEST_F(CliProgram, ReportsEachFailureAndStillConvertsTheRest) {
    write_file(folder / "good.bin", Bytes{0x80});
    write_file(folder / "old.hex", std::string("keep me"));

    // The good file comes last, so its output proves that the run went on past both failures.
    const CliRun result = run({path("missing.bin"), path("old.hex"), path("good.bin")});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "kovalde-cli: " + path("missing.bin") +
                  ": NAO FOI POSSIVEL ABRIR O ARQUIVO: No such file or directory\n"
                  "kovalde-cli: " +
                  path("old.hex") +
                  ": O ARQUIVO ESCOLHIDO JA E .HEX (-o names another file, -O another format)\n");
    EXPECT_EQ(read_file(folder / "good.hex"), ":01000000807F\r\n:00000001FF\r\n");
    EXPECT_EQ(read_file(folder / "old.hex"), "keep me");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"good.bin", "good.hex", "old.hex"}));
}

TEST_F(CliProgram, WritesToStandardOutputOrAChosenFileWithTheGivenLayout) {
    const Bytes input = testing::random_bytes(70000);
    write_file(folder / "in.bin", input);
    // The base lies 256 bytes below a 64 KiB boundary, so 70000 bytes cross two such boundaries.
    const EncoderOptions options{16, 0x0800FF00};
    const std::string expected = encode_hex(input.data(), input.size(), options);

    const CliRun to_stdout =
        run({"--record-size", "16", "--base=0x0800FF00", "-o", "-", path("in.bin")});
    EXPECT_EQ(to_stdout.status, 0);
    EXPECT_TRUE(to_stdout.out == expected);

    // The same layout with each option spelled the other way: 134283008 is 0x0800FF00.
    const CliRun to_file =
        run({"--record-size=16", "--base", "134283008", "-o", path("x.ihex"), path("in.bin")});
    EXPECT_EQ(to_file.status, 0);
    EXPECT_TRUE(read_file(folder / "x.ihex") == expected);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.bin", "x.ihex"}));
}

TEST_F(CliProgram, UsageErrorsExitWithTwoAndAHint) {
    // In order: no input, an unknown option, a record size above the 255 a one-byte length can
    // hold, and two inputs for one -o.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {"--bogus", "a"}, {"--record-size", "300", "a"}, {"-o", "x", "-", "-"}}) {
        const CliRun result = run(arguments);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find("Try 'kovalde-cli --help'"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(CliProgram, HelpAndVersionGoToStandardOutput) {
    const CliRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    // Searching from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(help.out.rfind("Usage: kovalde-cli", 0), 0u) << help.out;
    const CliRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("kovalde-cli ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("\nLicense MIT"), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("\nBuilt with "), std::string::npos) << version.out;
}

}  // namespace
}  // namespace kovalde
