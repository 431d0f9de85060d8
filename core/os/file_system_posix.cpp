// The file code for POSIX systems, behind file_system.h.

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/os/file_system.h"
#include "core/os/temporary_slots.h"

namespace kovalde::fs {

using namespace detail;
namespace stdfs = std::filesystem;

static_assert(kSlotPathSize == PATH_MAX);

namespace {

// Blocks the signals that remove temporary files, so that a file's creation and its slot being
// armed (or its rename and the slot being disarmed) happen as one step for the handler.
class TerminationSignalsBlocked {
  public:
    TerminationSignalsBlocked();
    TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
    TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;
    ~TerminationSignalsBlocked();

  private:
    sigset_t saved_{};
};

}  // namespace

void detail::remove_if_armed(TemporarySlot& slot) noexcept {
    TerminationSignalsBlocked blocked;
    if (slot.armed.exchange(false))
        ::unlink(slot.path);
}

std::string detail::place_key(const stdfs::path& place) {
    return place.native();
}

std::optional<std::string> detail::identity_of(const stdfs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}
static_assert(sizeof(off_t) == 8, "files over 2 GiB need a 64-bit off_t (_FILE_OFFSET_BITS=64)");

namespace {

[[noreturn]] void throw_error(int code) {
    throw FileSystemError(std::strerror(code));
}

[[noreturn]] void throw_errno() {
    throw_error(errno);
}

int as_fd(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// Every signal whose default action ends the program and that a handler can catch, less
// SIGXFSZ, which is ignored (see remove_temporaries_on_exit). The real-time signals come on top.
constexpr int kTerminationSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE,  SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGSYS, SIGPROF, SIGVTALRM,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

template <typename Action>
void for_each_termination_signal(Action&& action) {
    for (int signal_number : kTerminationSignals)
        action(signal_number);
#ifdef SIGRTMIN
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        action(signal_number);
#endif
}

// The system's folder for temporary files, as the shell's tools find it: $TMPDIR, or /tmp where
// it is unset or empty.
struct TemporaryFolder {
    stdfs::path path;
    std::string name;  // for messages
};

TemporaryFolder temporary_folder() {
    const char* value = std::getenv("TMPDIR");
    if (value == nullptr || *value == '\0')
        return {"/tmp", "/tmp ($TMPDIR is unset)"};
    return {value, std::string(value) + " ($TMPDIR)"};
}

}  // namespace

void detail::remove_armed_temporaries() noexcept {
    for (auto& slot : g_temporaries) {
        if (slot.armed.exchange(false))
            ::unlink(slot.path);
    }
}

namespace {

extern "C" void on_termination_signal(int signal_number) {
    const int saved = errno;
    remove_armed_temporaries();
    // The handler was reset to the default on entry (SA_RESETHAND), and the signal is not
    // blocked (SA_NODEFER): raising it again ends the process as the signal would have.
    ::raise(signal_number);
    errno = saved;
}

// Fails like creating the file would when its name is longer than the folder allows. Checked up
// front, because the temporary file's own name is short and would pass.
void check_name_fits(const stdfs::path& path) {
    if (path.native().size() >= PATH_MAX)
        throw_error(ENAMETOOLONG);
    const stdfs::path folder = path.parent_path().empty() ? stdfs::path(".") : path.parent_path();
    errno = 0;
    const long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name_max < 0 && errno != 0)
        throw_errno();
    if (name_max > 0 && path.filename().native().size() > static_cast<std::size_t>(name_max))
        throw_error(ENAMETOOLONG);
}

// Follows a chain of links that ends in nothing, to the name that a new file would take.
stdfs::path end_of_dangling_link(stdfs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::error_code error;
        const stdfs::path next = stdfs::read_symlink(path, error);
        if (error)
            throw FileSystemError(error.message());
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    throw_error(ELOOP);
}

}  // namespace

std::string read_only_reason() {
    return std::strerror(EACCES);
}

std::string temporary_folder_name() {
    return temporary_folder().name;
}

TerminationSignalsBlocked::TerminationSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for_each_termination_signal([&](int signal_number) { sigaddset(&blocked, signal_number); });
    pthread_sigmask(SIG_BLOCK, &blocked, &saved_);
}

TerminationSignalsBlocked::~TerminationSignalsBlocked() {
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

File File::open_for_reading(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw_errno();
    File file(fd, true);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw_errno();
    if (S_ISDIR(info.st_mode))
        throw_error(EISDIR);
    return file;
}

File File::open_stream(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw_errno();
    File file(fd, true);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw_errno();
    // Checked again on the open file: the name may have been given to something else meanwhile.
    if (!S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode))
        throw FileSystemError("not a device or a pipe");
    return file;
}

File File::standard_output() {
    return File(STDOUT_FILENO, false);
}

File File::standard_input() {
    return File(STDIN_FILENO, false);
}

File File::create_anonymous() {
    const TemporaryFolder folder = temporary_folder();
    const auto fail = [&](int code) -> FileSystemError {
        return FileSystemError(folder.name + ": " + std::strerror(code));
    };
    // A file made without a name: the system frees it with its last descriptor.
    const int fd = ::open(folder.path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return File(fd, true);
    // A file system (or a kernel) without such files: a named one, removed at once. Signals wait
    // meanwhile, so that only SIGKILL between the two calls could leave it.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        throw fail(errno);
    for (int attempt = 0;; ++attempt) {
        const stdfs::path path = temporary_name_beside(folder.path / ".");
        TerminationSignalsBlocked blocked;
        const int named = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (named >= 0) {
            File file(named, true);
            if (::unlink(path.c_str()) != 0)
                throw fail(errno);
            return file;
        }
        if (errno != EEXIST || attempt == 16)
            throw fail(errno);
    }
}

void File::release() noexcept {
    if (owned_ && handle_ != kInvalid)
        ::close(as_fd(handle_));
    handle_ = kInvalid;
    owned_ = false;
}

std::optional<std::uint64_t> File::regular_size() const {
    struct stat info {};
    if (::fstat(as_fd(handle_), &info) != 0)
        throw_errno();
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::array<std::int64_t, 3> File::content_stamp() const {
    struct stat info {};
    if (::fstat(as_fd(handle_), &info) != 0)
        throw_errno();
    const auto nanoseconds = [](const timespec& time) {
        return std::int64_t{time.tv_sec} * 1000000000 + time.tv_nsec;
    };
    return {info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::size_t File::read(void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(as_fd(handle_), buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw_errno();
    }
}

void File::rewind() {
    if (::lseek(as_fd(handle_), 0, SEEK_SET) != 0)
        throw_errno();
}

std::uint64_t File::position() const {
    const off_t at = ::lseek(as_fd(handle_), 0, SEEK_CUR);
    if (at < 0)
        throw_errno();
    return static_cast<std::uint64_t>(at);
}

void File::write(const void* buffer, std::size_t size) {
    auto* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t written = ::write(as_fd(handle_), bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw_errno();
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

std::size_t File::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(as_fd(handle_), bytes + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw_errno();
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void File::write_at(std::uint64_t offset, const void* buffer, std::size_t size) {
    auto* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t written = ::pwrite(as_fd(handle_), bytes, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw_errno();
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
}

void File::sync() {
    if (::fsync(as_fd(handle_)) != 0)
        throw_errno();
}

void File::close() {
    const int fd = as_fd(std::exchange(handle_, kInvalid));
    const bool owned = std::exchange(owned_, false);
    // After close() fails the descriptor is gone all the same, so it is never retried.
    if (owned && ::close(fd) != 0 && errno != EINTR)
        throw_errno();
}

bool File::is_same_file(const std::filesystem::path& path) const {
    struct stat mine {};
    struct stat theirs {};
    if (::fstat(as_fd(handle_), &mine) != 0 || ::stat(path.c_str(), &theirs) != 0)
        return false;
    return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

bool File::is_same_file(const File& other) const {
    struct stat mine {};
    struct stat theirs {};
    if (::fstat(as_fd(handle_), &mine) != 0 || ::fstat(as_fd(other.handle_), &theirs) != 0)
        return false;
    // Pipes and terminals are no one's input file; only files on a disk can be the same.
    return S_ISREG(mine.st_mode) && mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

OutputTarget inspect_output(const std::filesystem::path& path, const char* extension) {
    OutputTarget target;
    target.path = path;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT)
            throw_errno();
        // Nothing there, or a link to nothing: the new file goes where the link leads, as the
        // shell's ">" would put it.
        target.path = end_of_dangling_link(path);
        check_name_fits(target.path);
        return target;
    }
    if (S_ISREG(info.st_mode)) {
        target.kind = OutputTarget::Kind::RegularFile;
        // The file is replaced where it is, so that a link to it stays a link.
        struct stat own {};
        if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
            std::error_code error;
            target.path = stdfs::canonical(path, error);
            if (error)
                throw FileSystemError(error.message());
        }
        target.read_only = (info.st_mode & S_IWUSR) == 0;
    } else if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
        target.kind = OutputTarget::Kind::Stream;
    } else {
        target.kind = OutputTarget::Kind::Unsupported;
        const std::string file = std::string("a ") + extension;
        target.problem = S_ISDIR(info.st_mode)    ? std::strerror(EISDIR)
                         : S_ISBLK(info.st_mode)  ? "a block device is never written as " + file
                         : S_ISSOCK(info.st_mode) ? "a socket cannot take " + file
                                                  : "not a file that can take " + file;
    }
    return target;
}

TemporaryFile TemporaryFile::create_beside(const std::filesystem::path& target, bool readable) {
    const int access = readable ? O_RDWR : O_WRONLY;
    struct stat existing {};
    const bool replaces = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    for (int attempt = 0;; ++attempt) {
        stdfs::path path = temporary_name_beside(target);
        SlotClaim claim(path.native());
        int fd = -1;
        {
            TerminationSignalsBlocked blocked;
            fd = ::open(claim.slot().path, access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0)
                claim.slot().armed = true;
        }
        if (fd < 0) {
            if (errno != EEXIST || attempt == 16)
                throw_errno();
            continue;
        }
        TemporaryFile temporary(File(fd, true), std::move(path), claim.hand_over());
        if (replaces) {
            // The owner first: changing it may clear the set-user-ID bits again.
            if (::fchown(fd, existing.st_uid, existing.st_gid) != 0 && errno != EPERM)
                throw_errno();
            if (::fchmod(fd, existing.st_mode & 07777) != 0)
                throw_errno();
        }
        return temporary;
    }
}

void TemporaryFile::commit(const std::filesystem::path& target) {
    // Its owner made it read-only: refused, even for root, as editors do.
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        (existing.st_mode & S_IWUSR) == 0) {
        throw FileSystemError(read_only_reason());
    }
    // Worked out before the rename: nothing after it may fail, or a replaced file would be
    // reported as a failure.
    const stdfs::path folder =
        target.parent_path().empty() ? stdfs::path(".") : target.parent_path();
    file_.close();
    TemporarySlot& slot = g_temporaries[slot_];
    {
        TerminationSignalsBlocked blocked;
        if (::rename(slot.path, target.c_str()) != 0)
            throw_errno();
        slot.armed = false;
    }
    slot.claimed = false;
    slot_ = -1;
    // Make the new name itself durable; the data already is.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void remove_temporaries_on_exit() {
    for_each_termination_signal([](int signal_number) {
        struct sigaction old {};
        if (::sigaction(signal_number, nullptr, &old) != 0)
            return;
        // A signal ignored by whoever started the program (nohup, a background job) stays
        // ignored, SIGPIPE too (a closed pipe is then a write error, as it is for cat); one that
        // has a handler already (a sanitizer's) keeps it.
        if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
            return;
        struct sigaction action {};
        action.sa_handler = on_termination_signal;
        sigemptyset(&action.sa_mask);
        // The C library's flags are unsigned and SA_RESETHAND is the sign bit of the int field.
        action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
        ::sigaction(signal_number, &action, nullptr);
    });
    std::signal(SIGXFSZ, SIG_IGN);
    // At the hard CPU-time limit the kernel sends SIGKILL, at the soft one SIGXCPU. Where the two
    // are the same, as `ulimit -t` sets them, SIGKILL would come first: the soft limit is moved
    // a second earlier, so that SIGXCPU comes first and the temporary file goes. A limit of one
    // second leaves no room for that.
    struct rlimit cpu {};
    if (::getrlimit(RLIMIT_CPU, &cpu) == 0 && cpu.rlim_max != RLIM_INFINITY && cpu.rlim_max > 1 &&
        cpu.rlim_cur >= cpu.rlim_max) {
        cpu.rlim_cur = cpu.rlim_max - 1;
        ::setrlimit(RLIMIT_CPU, &cpu);
    }
}

void leave_termination_signals_to_other_threads() {
    // Raised by the thread's own instructions: blocked, they would end the program at once,
    // with no handler to remove the temporary files.
    constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
    sigset_t blocked;
    sigemptyset(&blocked);
    for_each_termination_signal([&](int signal_number) { sigaddset(&blocked, signal_number); });
    for (int fault : kFaults)
        sigdelset(&blocked, fault);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

// A write into a regular file is not cancelled here: signals end the program instead.
void cancel_blocking_io(std::thread&) {}

std::optional<double> idle_processors() {
    double load = 0;
    const unsigned processors = std::thread::hardware_concurrency();
    if (processors == 0 || ::getloadavg(&load, 1) != 1)
        return std::nullopt;
    return processors - load;
}

ClosedStandardStreams guard_standard_streams() {
    ClosedStandardStreams closed;
    bool* flags[] = {&closed.input, &closed.output, &closed.error};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        *flags[fd] = true;
        // The lowest free descriptor is this one, the lower ones being open by now.
        const int placeholder = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (placeholder < 0)
            throw_errno();
        if (placeholder != fd) {
            ::dup2(placeholder, fd);
            ::close(placeholder);
        }
    }
    return closed;
}

}  // namespace kovalde::fs
