#pragma once

#include <exception>
#include <string>
#include <utility>

namespace vcl {

// The errors that the application object shows to the user in its error box. The message is UTF-8.
// Free of Win32, so that the layout reader can raise it on every platform.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }

  private:
    std::string message_;
};

// Leaves the current operation silently: the application object drops it without a word.
class EAbort : public Exception {
  public:
    EAbort() : Exception("Operation aborted") {}
};

}  // namespace vcl
