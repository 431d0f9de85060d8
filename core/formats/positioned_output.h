#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kovalde {

// An output written at any offset and read back: the temporary file that a binary image is built
// in, or memory in the tests.
class PositionedOutput {
  public:
    virtual ~PositionedOutput() = default;
    // Writes all `size` bytes at `offset`, growing the output as needed, or throws.
    virtual void write_at(std::uint64_t offset, const void* data, std::size_t size) = 0;
    // Reads exactly `size` bytes written earlier at `offset`, or throws.
    virtual void read_at(std::uint64_t offset, void* buffer, std::size_t size) = 0;
};

// An output in memory. Bytes never written read as zero.
class MemoryOutput : public PositionedOutput {
  public:
    void write_at(std::uint64_t offset, const void* data, std::size_t size) override;
    // Throws std::out_of_range for a read past the end.
    void read_at(std::uint64_t offset, void* buffer, std::size_t size) override;

    std::vector<std::uint8_t> bytes;
};

}  // namespace kovalde
