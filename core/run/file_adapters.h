#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "core/formats/byte_source.h"
#include "core/os/file_system.h"
#include "core/formats/positioned_output.h"

// Open files seen as the byte sources and positioned outputs that the format readers and writers
// take. Their failures say which side failed, so that a run reports a read or a write error.
namespace kovalde {

// Reading the input failed; what() is the system's reason.
class InputReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Writing (or reading back) the output failed; what() is the system's reason.
class OutputWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A regular file of `size` bytes, read at any offset. A file that turns out shorter than that
// was cut while it was read.
class FileByteSource : public ByteSource {
  public:
    FileByteSource(fs::File& file, std::uint64_t size) : file_(file), size_(size) {}

    std::uint64_t size() const override { return size_; }
    void read_at(std::uint64_t offset, void* buffer, std::size_t size) override;

  private:
    fs::File& file_;
    std::uint64_t size_;
};

// A file open for reading and writing, written at any offset.
class FileOutput : public PositionedOutput {
  public:
    explicit FileOutput(fs::File& file) : file_(file) {}

    void write_at(std::uint64_t offset, const void* data, std::size_t size) override;
    void read_at(std::uint64_t offset, void* buffer, std::size_t size) override;

  private:
    fs::File& file_;
};

// Copies `from`, from its start to its end, into `to`, which is written in order: a scratch file
// that an output was built in, into a stream.
void copy_whole(fs::File& from, fs::File& to);

}  // namespace kovalde
