#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/os/file_system.h"
#include "core/run/format_kind.h"
#include "core/run/outcome.h"

namespace kovalde {

// Input is read, and text written, in blocks of this size: few system calls, little memory. A
// block and its text (about 2.4 times as much) stay in the processor's second-level cache from
// the read through the encoding to the write's copy; blocks of 256 KiB and more measured slower.
inline constexpr std::size_t kReadBlockSize = 64 * 1024;

// The run's own failure: its outcome and the reason, which may be empty. Thrown where the
// failure is found, and caught once, at the run's boundary, which names the file at fault.
class Failure : public std::runtime_error {
  public:
    Failure(OutcomeKind kind, std::string reason)
        : std::runtime_error(reason), kind(kind), reason(std::move(reason)) {}
    // One that concerns one file whatever its kind: a step refused for an input's data.
    Failure(OutcomeKind kind, std::string reason, Culprit culprit)
        : Failure(kind, std::move(reason)) {
        this->culprit = culprit;
    }

    OutcomeKind kind;
    std::string reason;
    std::optional<Culprit> culprit;  // none: as the kind says
};

// Where a run stands, for its boundary: whether the output exists yet (a failure that nothing
// named is then a write error, else a create error) and which input is being read, to name it.
struct RunPlace {
    bool writing = false;
    std::size_t input = 0;
    // The format of the input being read, when its content alone chose it: its read errors say
    // so, since its name did not.
    std::optional<InputFormat> by_content;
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
