// The write floor: the least that any program storing a text of SIZE bytes safely must do, with
// nothing read and nothing encoded. The text comes from memory, goes in writes of 64 KiB into a
// new temporary file beside TARGET, is flushed to stable storage, closed, and renamed over TARGET.
// Linked statically, as the least a program can be; process_compare times it beside kovalde-cli.
//
// usage: write_floor SIZE TARGET

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "write_floor: %s: %s\n", what, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SIZE TARGET\n", argv[0]);
        return 2;
    }
    const std::uint64_t size = std::strtoull(argv[1], nullptr, 10);
    const std::string target = argv[2];
    std::string temporary = target + ".floor-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return fail("mkstemp");

    // Lines of a HEX file's length, so that the pages hold text as kovalde-cli's do.
    std::vector<char> block(64 * 1024, 'F');
    for (std::size_t at = 76; at + 1 < block.size(); at += 77) {
        block[at] = '\r';
        block[at + 1] = '\n';
    }
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t count =
            size - done < block.size() ? static_cast<std::size_t>(size - done) : block.size();
        const ssize_t wrote = ::write(fd, block.data(), count);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return fail("write");
        }
        done += static_cast<std::uint64_t>(wrote);
    }
    if (::fsync(fd) != 0)
        return fail("fsync");
    if (::close(fd) != 0)
        return fail("close");
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail("rename");
    return 0;
}
