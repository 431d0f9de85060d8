/*
 * Builds one line for std::system from a quoted folder path and a command that goes in as it
 * stands, so the command may use shell syntax. The parentheses make the redirections cover the
 * whole command, even several joined by a semicolon. In run_in_folder the streams land in a folder
 * of their own, so they add no files to the command's folder.
 */
#include "tests/support/shell.h"

#include <cstdlib>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "tests/support/temp_folder.h"

namespace kovalde::testing {

CliRun run_in_folder(const std::filesystem::path& folder, const std::string& command) {
    TempFolder streams;
    const std::string line = "cd " + quoted(folder.string()) + " && (" + command + ") >" +
                             quoted((streams / "out").string()) + " 2>" +
                             quoted((streams / "err").string());
    const int status = std::system(line.c_str());
#ifdef _WIN32
    const int code = status;
#else
    // A POSIX wait status packs more than the exit code; a shell ended by a signal gives -1 here.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return CliRun{code, read_file(streams / "out"), read_file(streams / "err")};
}

::testing::AssertionResult run_in(const TempFolder& folder, const std::string& command) {
    const std::string line =
        "cd " + quoted(folder.path().string()) + " && (" + command + ") >log 2>&1";
    if (std::system(line.c_str()) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << command << "\n" << read_file(folder / "log");
}

}  // namespace kovalde::testing
