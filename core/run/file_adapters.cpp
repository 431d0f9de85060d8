#include "core/run/file_adapters.h"

namespace kovalde {

void FileByteSource::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
    std::size_t got = 0;
    try {
        got = file_.read_at(offset, buffer, size);
    } catch (const fs::FileSystemError& error) {
        throw InputReadError(error.what());
    }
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
        throw OutputWriteError(error.what());
    }
    if (got != size)
        throw OutputWriteError("the output is shorter than what was written to it");
}

}  // namespace kovalde
