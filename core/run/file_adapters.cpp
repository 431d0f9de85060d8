/*
 * Adapts open files to the interfaces of the format readers and writers, turning file system
 * errors into InputReadError or OutputWriteError according to the side that failed. copy_whole
 * stands apart: it lets the file system's own errors through.
 */
#include "core/run/file_adapters.h"

#include <vector>

#include "core/run/conversion_failure.h"

namespace kovalde {

void FileByteSource::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
    std::size_t got = 0;
    try {
        got = file_.read_at(offset, buffer, size);
    } catch (const fs::FileSystemError& error) {
        throw InputReadError(error.what());
    }
    // The caller's buffer must be filled whole, so a short count is an error here, not an end of
    // file.
    if (got != size)
        throw InputReadError("the file shrank while it was being read");
}

void FileOutput::write_at(std::uint64_t offset, const void* data, std::size_t size) {
    try {
        file_.write_at(offset, data, size);
    } catch (const fs::FileSystemError& error) {
        throw OutputWriteError(error.what());
    }
}

void FileOutput::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
    std::size_t got = 0;
    try {
        got = file_.read_at(offset, buffer, size);
    } catch (const fs::FileSystemError& error) {
        // A failed read counts as a write error here, since the file being read back is the
        // output.
        throw OutputWriteError(error.what());
    }
    if (got != size)
        throw OutputWriteError("the output is shorter than what was written to it");
}

void copy_whole(fs::File& from, fs::File& to) {
    std::vector<char> block(kReadBlockSize);
    // Reading by offset makes the copy start at byte 0, wherever earlier writes left the position
    // of `from`.
    for (std::uint64_t at = 0;;) {
        const std::size_t got = from.read_at(at, block.data(), block.size());
        if (got == 0)
            break;
        to.write(block.data(), got);
        at += got;
    }
}

}  // namespace kovalde
