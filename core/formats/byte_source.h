#pragma once

#include <cstddef>
#include <cstdint>

namespace kovalde {

// Bytes that can be read at any offset: an input file, or memory in the tests. The readers of
// formats that point into themselves (ELF) take one of these rather than a stream.
class ByteSource {
  public:
    virtual ~ByteSource() = default;

    // The number of bytes the source holds.
    virtual std::uint64_t size() const = 0;

    // Reads exactly `size` bytes from `offset` into `buffer`, or throws. Callers keep offset +
    // size within size(); a source may throw on a read past it, or on the system's failure.
    virtual void read_at(std::uint64_t offset, void* buffer, std::size_t size) = 0;
};

// A source over bytes in memory that the caller keeps alive.
class MemoryByteSource : public ByteSource {
  public:
    MemoryByteSource(const void* data, std::size_t size);

    std::uint64_t size() const override { return size_; }
    // Throws std::out_of_range for a read past the end.
    void read_at(std::uint64_t offset, void* buffer, std::size_t size) override;

  private:
    const unsigned char* data_;
    std::size_t size_;
};

}  // namespace kovalde
