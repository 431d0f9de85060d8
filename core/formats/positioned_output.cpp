/*
 * Keeps the output in one growing vector of bytes; both methods test offset and size before
 * touching it, so a refused call changes nothing.
 */
#include "core/formats/positioned_output.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace kovalde {

void MemoryOutput::write_at(std::uint64_t offset, const void* data, std::size_t size) {
    if (offset > std::numeric_limits<std::size_t>::max() - size)
        throw std::length_error("an offset too large for memory");
    const auto at = static_cast<std::size_t>(offset);
    if (bytes.size() < at + size)
        bytes.resize(at + size);
    if (size > 0)
        std::memcpy(bytes.data() + at, data, size);
}

void MemoryOutput::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
    // The offset is tested first so that the subtraction cannot wrap: with 10 bytes, offset 8 and
    // size 3 give 3 > 2 and throw.
    if (offset > bytes.size() || size > bytes.size() - offset)
        throw std::out_of_range("read past the end of the bytes in memory");
    if (size > 0)
        std::memcpy(buffer, bytes.data() + static_cast<std::size_t>(offset), size);
}

}  // namespace kovalde
