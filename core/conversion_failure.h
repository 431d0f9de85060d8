#pragma once

#include <cstddef>
#include <string>

#include "core/outcome.h"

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

[[noreturn]] inline void throw_changed() {
    throw Failure{OutcomeKind::ReadFailed, "the file changed while it was being read"};
}

}  // namespace kovalde
