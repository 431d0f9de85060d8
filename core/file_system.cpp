#include "core/file_system.h"

#include <cstdio>
#include <random>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kovalde::fs {
namespace {

// A short random tag for temporary names; O_EXCL/CREATE_NEW makes the final call on uniqueness.
std::string random_tag() {
    static std::mt19937 engine{std::random_device{}()};
    char tag[9];
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(engine()));
    return tag;
}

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

File create_temporary_beside(const std::filesystem::path& target,
                             std::filesystem::path& temp_path) {
    for (int attempt = 0;; ++attempt) {
        temp_path = target.parent_path() / (".kovalde-" + random_tag() + ".tmp");
        try {
            return File::create_new(temp_path);
        } catch (const FileSystemError& error) {
            if (!error.name_taken() || attempt == 16)
                throw;
        }
    }
}

#ifdef _WIN32
// ---------------------------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------------------------
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string utf8(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    }
    return result;
}

[[noreturn]] void throw_last_error() {
    const DWORD code = GetLastError();
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = length > 0 ? utf8(message, static_cast<int>(length)) : std::string();
    LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    if (text.empty()) {
        text = "Windows error " + std::to_string(code);
    }
    throw FileSystemError(text, code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS);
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

}  // namespace

File File::open_for_reading(const std::filesystem::path& path) {
    HANDLE handle =
        CreateFileW(api_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw_last_error();
    return File(reinterpret_cast<std::intptr_t>(handle), true);
}

File File::create_new(const std::filesystem::path& path) {
    HANDLE handle = CreateFileW(api_path(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw_last_error();
    return File(reinterpret_cast<std::intptr_t>(handle), true);
}

File File::standard_output() {
    return File(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE)), false);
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
    HANDLE other = CreateFileW(api_path(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION mine{};
    BY_HANDLE_FILE_INFORMATION theirs{};
    const bool same = file_identity(as_handle(handle_), mine) && file_identity(other, theirs) &&
                      mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
                      mine.nFileIndexHigh == theirs.nFileIndexHigh &&
                      mine.nFileIndexLow == theirs.nFileIndexLow;
    CloseHandle(other);
    return same;
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // A read-only .hex is the user's "keep this": refuse it as Windows does, also where
    // MoveFileExW would replace it (Wine).
    const DWORD attributes = GetFileAttributesW(api_path(to).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        throw_last_error();
    }
    if (!MoveFileExW(api_path(from).c_str(), api_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw_last_error();
    }
}

void remove_quietly(const std::filesystem::path& path) noexcept {
    DeleteFileW(api_path(path).c_str());
}

#else
// ---------------------------------------------------------------------------------------------
// POSIX
// ---------------------------------------------------------------------------------------------
// Files over 2 GiB must be opened and measured on 32-bit systems too: build with 64-bit offsets.
static_assert(sizeof(off_t) == 8, "compile with -D_FILE_OFFSET_BITS=64");

namespace {

[[noreturn]] void throw_errno() {
    const int code = errno;
    throw FileSystemError(std::strerror(code), code == EEXIST);
}

int as_fd(std::intptr_t handle) {
    return static_cast<int>(handle);
}

}  // namespace

File File::open_for_reading(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw_errno();
    File file(fd, true);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw_errno();
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        throw_errno();
    }
    return file;
}

File File::create_new(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw_errno();
    return File(fd, true);
}

File File::standard_output() {
    return File(STDOUT_FILENO, false);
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

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw_errno();
    // Make the new name itself durable; the data already is.
    std::filesystem::path folder = to.parent_path();
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void remove_quietly(const std::filesystem::path& path) noexcept {
    ::unlink(path.c_str());
}

#endif

}  // namespace kovalde::fs
