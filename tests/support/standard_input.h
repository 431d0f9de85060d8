#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace kovalde::testing {

// Makes the process's standard input a pipe that holds `bytes` and then ends, as `cat file |`
// would give it, until the object goes. The bytes must fit in the pipe (64 KiB on Linux).
class StandardInputFrom {
  public:
    explicit StandardInputFrom(const std::string& bytes) : saved_(::dup(STDIN_FILENO)) {
        int ends[2];
        if (saved_ < 0 || ::pipe(ends) != 0)
            throw std::runtime_error("cannot make a pipe for standard input");
        // Not waiting for a reader that is not there yet: a write that does not fit fails.
        ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        const bool written =
            ::write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(ends[1]);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
        if (!written)
            throw std::runtime_error("the input does not fit in a pipe");
    }
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;
    ~StandardInputFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

  private:
    int saved_;
};

}  // namespace kovalde::testing
#endif
