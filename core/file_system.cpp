#include "core/file_system.h"

#include "core/unicode_text.h"

#include <atomic>
#include <cstdio>
#include <random>
#include <optional>
#include <string>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kovalde::fs {
namespace {

namespace stdfs = std::filesystem;

// A short random tag for temporary names; O_EXCL/CREATE_NEW makes the final call on uniqueness.
std::string random_tag() {
    static std::mt19937 engine{std::random_device{}()};
    char tag[9];
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(engine()));
    return tag;
}

stdfs::path temporary_name_beside(const stdfs::path& target) {
    return target.parent_path() / (".kovalde-" + random_tag() + ".tmp");
}

// The temporary files of this process, where a signal handler can find them: fixed buffers, so
// that removing them takes no allocation and no lock. A slot is filled before its file is created
// and armed only once the creation has succeeded, so the handler removes nothing that this
// process did not make.
#ifdef _WIN32
using NativeChar = wchar_t;
constexpr std::size_t kSlotPathSize = 32768;  // the longest "\\?\" path
#else
using NativeChar = char;
constexpr std::size_t kSlotPathSize = PATH_MAX;
#endif
constexpr int kSlotCount = 4;

struct TemporarySlot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> armed{false};
    NativeChar path[kSlotPathSize];
};
static_assert(std::atomic<bool>::is_always_lock_free);

TemporarySlot g_temporaries[kSlotCount];

// Safe in a signal handler and in Windows' console handler thread.
void remove_armed_temporaries() noexcept;

// Holds a slot for one temporary file until it is handed to its TemporaryFile.
class SlotClaim {
  public:
    explicit SlotClaim(const std::basic_string<NativeChar>& path);
    SlotClaim(const SlotClaim&) = delete;
    SlotClaim& operator=(const SlotClaim&) = delete;
    // A file made under a claim that was never handed over is removed here.
    ~SlotClaim() {
        if (index_ < 0)
            return;
        if (slot().armed.exchange(false)) {
#ifdef _WIN32
            DeleteFileW(slot().path);
#else
            ::unlink(slot().path);
#endif
        }
        slot().claimed = false;
    }
    int index() const {
        return index_;
    }
    TemporarySlot& slot() const {
        return g_temporaries[index_];
    }
    int hand_over() {
        return std::exchange(index_, -1);
    }

  private:
    int index_ = -1;
};

// Blocks the signals that remove temporary files, so that a file's creation and its slot being
// armed (or its rename and the slot being disarmed) happen as one step for the handler.
class TerminationSignalsBlocked {
  public:
    TerminationSignalsBlocked();
    TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
    TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;
    ~TerminationSignalsBlocked();

  private:
#ifndef _WIN32
    sigset_t saved_{};
#endif
};

}  // namespace

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalid)), owned_(std::exchange(other.owned_, false)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, kInvalid);
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

File::~File() {
    release();
}

TemporaryFile::TemporaryFile(File file, std::filesystem::path path, int slot)
    : file_(std::move(file)), path_(std::move(path)), slot_(slot) {}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : file_(std::move(other.file_)),
      path_(std::move(other.path_)),
      slot_(std::exchange(other.slot_, -1)) {}

TemporaryFile::~TemporaryFile() {
    if (slot_ < 0)
        return;
    file_ = File();
    TemporarySlot& slot = g_temporaries[slot_];
    {
        TerminationSignalsBlocked blocked;
        if (slot.armed.exchange(false)) {
#ifdef _WIN32
            DeleteFileW(slot.path);
#else
            ::unlink(slot.path);
#endif
        }
    }
    slot.claimed = false;
}

SlotClaim::SlotClaim(const std::basic_string<NativeChar>& path) {
    if (path.size() >= kSlotPathSize)
        throw FileSystemError("File name too long");
    for (int i = 0; i < kSlotCount; ++i) {
        if (!g_temporaries[i].claimed.exchange(true)) {
            index_ = i;
            break;
        }
    }
    if (index_ < 0)
        throw FileSystemError("too many temporary files open at once");
    path.copy(slot().path, path.size());
    slot().path[path.size()] = NativeChar{};
}

namespace {

// Where a file that does not exist yet would be made, as one spelling of its whole path.
stdfs::path place_of(const stdfs::path& path) {
    std::error_code ignored;
    const stdfs::path whole = stdfs::weakly_canonical(stdfs::absolute(path, ignored), ignored);
    return whole.empty() ? path.lexically_normal() : whole.lexically_normal();
}

// The identity of an existing file (its device and file number), or nothing.
std::optional<std::string> identity_of(const stdfs::path& path);

}  // namespace

bool same_destination(const std::filesystem::path& a, const std::filesystem::path& b) {
    return destination_key(a) == destination_key(b);
}

std::filesystem::path::string_type destination_key(const std::filesystem::path& path) {
    stdfs::path target = path;
    try {
        target = inspect_output(path).path;
    } catch (const FileSystemError&) {
        // Keyed by name below.
    }
    if (const auto identity = identity_of(target))
        return stdfs::path("?" + *identity).native();
#ifdef _WIN32
    // Names differ in letter case alone: keyed in capitals, as the file system compares them.
    std::wstring key = place_of(target).native();
    if (!key.empty())
        CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return key;
#else
    return place_of(target).native();
#endif
}

#ifdef _WIN32
// ---------------------------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------------------------
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string error_text(DWORD code) {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = length > 0 ? utf8_from_wide({message, length}) : std::string();
    LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    if (text.empty()) {
        text = "Windows error " + std::to_string(code);
    }
    return text;
}

[[noreturn]] void throw_error(DWORD code) {
    throw FileSystemError(error_text(code),
                          code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS);
}

[[noreturn]] void throw_last_error() {
    throw_error(GetLastError());
}

// Long paths need the "\\?\" form, which also turns off every rewriting of the name.
std::wstring api_path(const std::filesystem::path& path) {
    std::wstring text = std::filesystem::absolute(path).native();
    if (text.size() < MAX_PATH - 12 || text.rfind(L"\\\\?\\", 0) == 0) {
        return path.native();
    }
    for (auto& c : text) {
        if (c == L'/')
            c = L'\\';
    }
    if (text.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + text.substr(2);
    }
    return L"\\\\?\\" + text;
}

HANDLE as_handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

bool file_identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return GetFileInformationByHandle(handle, &info) != 0;
}

bool same_identity(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION mine{};
    BY_HANDLE_FILE_INFORMATION theirs{};
    return file_identity(a, mine) && file_identity(b, theirs) &&
           mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
           mine.nFileIndexHigh == theirs.nFileIndexHigh &&
           mine.nFileIndexLow == theirs.nFileIndexLow;
}

// An open handle that only asks about the file, closed when it goes.
class QueryHandle {
  public:
    explicit QueryHandle(const std::filesystem::path& path)
        : handle_(CreateFileW(api_path(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    QueryHandle(const QueryHandle&) = delete;
    QueryHandle& operator=(const QueryHandle&) = delete;
    ~QueryHandle() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

std::optional<std::string> identity_of(const stdfs::path& path) {
    const QueryHandle handle(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !file_identity(handle.get(), info))
        return std::nullopt;
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
           ":" + std::to_string(info.nFileIndexLow);
}

// The name length that Windows' file systems (NTFS, FAT32, exFAT) allow.
constexpr std::size_t kMaxComponentLength = 255;

void remove_armed_temporaries() noexcept {
    for (auto& slot : g_temporaries) {
        if (slot.armed.exchange(false))
            DeleteFileW(slot.path);
    }
}

BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT)
        remove_armed_temporaries();
    return FALSE;  // then the default handling ends the process
}

}  // namespace

std::string read_only_reason() {
    return error_text(ERROR_ACCESS_DENIED);
}

std::string temporary_folder_name() {
    std::error_code error;
    return stdfs::temp_directory_path(error).u8string() + " (%TMP%)";
}

TerminationSignalsBlocked::TerminationSignalsBlocked() = default;
TerminationSignalsBlocked::~TerminationSignalsBlocked() = default;

File File::open_for_reading(const std::filesystem::path& path) {
    HANDLE handle =
        CreateFileW(api_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw_last_error();
    return File(reinterpret_cast<std::intptr_t>(handle), true);
}

File File::open_stream(const std::filesystem::path& path) {
    HANDLE handle = CreateFileW(api_path(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw_last_error();
    File file(reinterpret_cast<std::intptr_t>(handle), true);
    if (GetFileType(handle) == FILE_TYPE_DISK)
        throw FileSystemError("not a device or a pipe");
    return file;
}

File File::standard_output() {
    return File(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE)), false);
}

File File::create_anonymous() {
    std::error_code error;
    const stdfs::path folder = stdfs::temp_directory_path(error);
    const auto fail = [&](const std::string& reason) -> FileSystemError {
        return FileSystemError(temporary_folder_name() + ": " + reason);
    };
    if (error)
        throw fail(error.message());
    // Deleted when its last handle closes, which the system does however the process ends.
    for (int attempt = 0;; ++attempt) {
        const std::wstring path = api_path(temporary_name_beside(folder / "."));
        HANDLE handle =
            CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            return File(reinterpret_cast<std::intptr_t>(handle), true);
        const DWORD code = GetLastError();
        if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt == 16)
            throw fail(error_text(code));
    }
}

File File::standard_input() {
    return File(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE)), false);
}

void File::release() noexcept {
    if (owned_ && handle_ != kInvalid)
        CloseHandle(as_handle(handle_));
    handle_ = kInvalid;
    owned_ = false;
}

std::optional<std::uint64_t> File::regular_size() const {
    if (GetFileType(as_handle(handle_)) != FILE_TYPE_DISK)
        return std::nullopt;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(as_handle(handle_), &size))
        throw_last_error();
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::array<std::int64_t, 3> File::content_stamp() const {
    FILE_BASIC_INFO info{};
    LARGE_INTEGER size{};
    if (!GetFileInformationByHandleEx(as_handle(handle_), FileBasicInfo, &info, sizeof info) ||
        !GetFileSizeEx(as_handle(handle_), &size)) {
        throw_last_error();
    }
    return {size.QuadPart, info.LastWriteTime.QuadPart, info.ChangeTime.QuadPart};
}

std::size_t File::read(void* buffer, std::size_t size) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(as_handle(handle_), buffer, chunk, &got, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE)
            return 0;  // the writer of a pipe has finished
        throw_last_error();
    }
    return got;
}

void File::rewind() {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(as_handle(handle_), start, nullptr, FILE_BEGIN))
        throw_last_error();
}

std::uint64_t File::position() const {
    LARGE_INTEGER none{};
    LARGE_INTEGER at{};
    if (!SetFilePointerEx(as_handle(handle_), none, &at, FILE_CURRENT))
        throw_last_error();
    return static_cast<std::uint64_t>(at.QuadPart);
}

void File::write(const void* buffer, std::size_t size) {
    auto* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_), bytes, chunk, &written, nullptr))
            throw_last_error();
        if (written == 0)
            throw FileSystemError("nothing could be written");
        bytes += written;
        size -= written;
    }
}

std::size_t File::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t left = size - done;
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        OVERLAPPED at{};
        const std::uint64_t position = offset + done;
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD got = 0;
        if (!ReadFile(as_handle(handle_), bytes + done, chunk, &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            throw_last_error();
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

void File::write_at(std::uint64_t offset, const void* buffer, std::size_t size) {
    auto* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_), bytes, chunk, &written, &at))
            throw_last_error();
        if (written == 0)
            throw FileSystemError("nothing could be written");
        bytes += written;
        size -= written;
        offset += written;
    }
}

void File::sync() {
    if (!FlushFileBuffers(as_handle(handle_)))
        throw_last_error();
}

void File::close() {
    const HANDLE handle = as_handle(std::exchange(handle_, kInvalid));
    const bool owned = std::exchange(owned_, false);
    if (owned && !CloseHandle(handle))
        throw_last_error();
}

bool File::is_same_file(const std::filesystem::path& path) const {
    const QueryHandle other(path);
    return other && same_identity(as_handle(handle_), other.get());
}

bool File::is_same_file(const File& other) const {
    return GetFileType(as_handle(handle_)) == FILE_TYPE_DISK &&
           same_identity(as_handle(handle_), as_handle(other.handle_));
}

OutputTarget inspect_output(const std::filesystem::path& path, const char*) {
    OutputTarget target;
    target.path = path;
    const QueryHandle handle(path);
    if (!handle) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND)
            throw_error(code);
        if (path.filename().native().size() > kMaxComponentLength)
            throw_error(ERROR_FILENAME_EXCED_RANGE);
        return target;
    }
    const DWORD type = GetFileType(handle.get());
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        target.kind = OutputTarget::Kind::Stream;
        return target;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file_identity(handle.get(), info))
        throw_last_error();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        target.kind = OutputTarget::Kind::Unsupported;
        target.problem = "Is a directory";
        return target;
    }
    // A link is replaced where it leads, so that it stays a link.
    const DWORD own = GetFileAttributesW(api_path(path).c_str());
    if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::wstring final_path(32768, L'\0');
        const DWORD length =
            GetFinalPathNameByHandleW(handle.get(), final_path.data(),
                                      static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
        if (length > 0 && length < final_path.size()) {
            final_path.resize(length);
            target.path = final_path;
        }
    }
    target.kind = OutputTarget::Kind::RegularFile;
    target.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return target;
}

TemporaryFile TemporaryFile::create_beside(const std::filesystem::path& target, bool readable) {
    const DWORD access = readable ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
    for (int attempt = 0;; ++attempt) {
        stdfs::path path = temporary_name_beside(target);
        SlotClaim claim(api_path(path));
        HANDLE handle = CreateFileW(claim.slot().path, access, kShareAll, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            claim.slot().armed = true;
            return TemporaryFile(File(reinterpret_cast<std::intptr_t>(handle), true),
                                 std::move(path), claim.hand_over());
        }
        const DWORD code = GetLastError();
        if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt == 16)
            throw_error(code);
    }
}

void TemporaryFile::commit(const std::filesystem::path& target) {
    const std::wstring to = api_path(target);
    const DWORD attributes = GetFileAttributesW(to.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // A read-only .hex is the user's "keep this": refuse it as Windows does, also where
    // MoveFileExW would replace it (Wine).
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY))
        throw FileSystemError(read_only_reason());
    file_.close();
    TemporarySlot& slot = g_temporaries[slot_];
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (exists && (attributes & kKept) &&
        !SetFileAttributesW(slot.path, (attributes & kKept) | FILE_ATTRIBUTE_ARCHIVE)) {
        throw_last_error();
    }
    if (!MoveFileExW(slot.path, to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw_last_error();
    slot.armed = false;
    slot.claimed = false;
    slot_ = -1;
}

void remove_temporaries_on_exit() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

// A process started without a standard handle has none, and no file opened later takes its place.
ClosedStandardStreams guard_standard_streams() {
    const auto closed = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    };
    return {closed(STD_INPUT_HANDLE), closed(STD_OUTPUT_HANDLE), closed(STD_ERROR_HANDLE)};
}

#else
// ---------------------------------------------------------------------------------------------
// POSIX
// ---------------------------------------------------------------------------------------------
static_assert(sizeof(off_t) == 8, "files over 2 GiB need a 64-bit off_t (_FILE_OFFSET_BITS=64)");

namespace {

std::optional<std::string> identity_of(const stdfs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

[[noreturn]] void throw_error(int code) {
    throw FileSystemError(std::strerror(code), code == EEXIST);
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

void remove_armed_temporaries() noexcept {
    for (auto& slot : g_temporaries) {
        if (slot.armed.exchange(false))
            ::unlink(slot.path);
    }
}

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

#endif

}  // namespace kovalde::fs
