/*
 * Serves reads from a block of memory by bounds-checked copying.
 */
#include "core/formats/byte_source.h"

#include <cstring>
#include <stdexcept>

namespace kovalde {

MemoryByteSource::MemoryByteSource(const void* data, std::size_t size)
    : data_(static_cast<const unsigned char*>(data)), size_(size) {}

void MemoryByteSource::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
    // Subtracting from size_ cannot wrap, whereas offset + size could.
    if (offset > size_ || size > size_ - offset)
        throw std::out_of_range("read past the end of the bytes in memory");
    // memcpy must not be given null pointers, even for zero bytes.
    if (size > 0)
        std::memcpy(buffer, data_ + static_cast<std::size_t>(offset), size);
}

}  // namespace kovalde
