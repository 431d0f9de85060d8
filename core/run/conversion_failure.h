#pragma once

#include <cstddef>
#include <string>

#include "core/os/file_system.h"
#include "core/run/outcome.h"

namespace kovalde {

// Input is read, and text written, in blocks of this size: few system calls, little memory. A
// block and its text (about 2.4 times as much) stay in the processor's second-level cache from
// the read through the encoding to the write's copy; blocks of 256 KiB and more measured slower.
inline constexpr std::size_t kReadBlockSize = 64 * 1024;

// Leaves a conversion at the first failure; caught once, at the top of each run.
struct Failure {
    OutcomeKind kind;
    std::string reason;
};

// Runs one file operation whose failure the run reports as `kind`, with the system's reason. The
// run's boundary (conversion.cpp) reports any other failed file operation as the output's create
// error before the output exists and as its write error after; this is for the others: opening
// and reading the input, and the temporary files that the run makes for itself.
template <typename Operation>
decltype(auto) failing_as(OutcomeKind kind, Operation&& operation) {
    try {
        return operation();
    } catch (const fs::FileSystemError& error) {
        throw Failure{kind, error.what()};
    }
}

[[noreturn]] inline void throw_changed() {
    throw Failure{OutcomeKind::ReadFailed, "the file changed while it was being read"};
}

}  // namespace kovalde
