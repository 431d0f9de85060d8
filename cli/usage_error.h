#pragma once

#include <stdexcept>

namespace kovalde::cli {

// A command line that cannot be carried out; what() says why, in one line.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace kovalde::cli
