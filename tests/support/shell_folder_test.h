#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace kovalde::testing {

// Commands run through the shell in a folder of their own, with a folder of their own for
// temporary files that must be empty again when the test ends: the frame of the tests that hold
// kovalde-cli to its peers. POSIX only; the including target defines KOVALDE_CLI_PATH.
class ShellFolderTest : public ::testing::Test {
  protected:
    CliRun shell(const std::string& command) {
        const std::string line = "cd " + quoted(folder.path().string()) +
                                 " && export TMPDIR=" + quoted(scratch.path().string()) + " && (" +
                                 command + ") >" + quoted((streams / "out").string()) + " 2>" +
                                 quoted((streams / "err").string());
        const int status = std::system(line.c_str());
        return CliRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(streams / "out"),
                      read_file(streams / "err")};
    }
    // A command that must succeed; the failure shows its standard error.
    ::testing::AssertionResult run(const std::string& command) {
        const CliRun result = shell(command);
        if (result.status == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << command << "\nstatus " << result.status << "\n"
                                             << result.err;
    }
    std::string cli() const { return quoted(KOVALDE_CLI_PATH); }

    void TearDown() override {
        EXPECT_EQ(scratch.names(), std::vector<std::string>{}) << "temporary files were left";
    }

    TempFolder folder;
    TempFolder scratch;
    TempFolder streams;
};

}  // namespace kovalde::testing
