// The file code for Windows, behind file_system.h.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <utility>

#include "core/os/file_system.h"
#include "core/os/temporary_slots.h"
#include "core/os/unicode_text.h"

namespace kovalde::fs {

using namespace detail;
namespace stdfs = std::filesystem;

namespace detail {

// exchange reads and clears the flag in one step, so when the console handler's thread and
// ordinary code reach the same slot together, one of them alone calls DeleteFileW. A failed
// deletion goes unreported and the slot stays disarmed.
void remove_if_armed(TemporarySlot& slot) noexcept {
    if (slot.armed.exchange(false))
        DeleteFileW(slot.path);
}

// Names that differ in letter case alone are one place: keyed in capitals, as the file system
// compares them.
std::wstring place_key(const stdfs::path& place) {
    std::wstring key = place.native();
    // Converted in place and by length, so no terminator is involved: C:\Out\a.hex and
    // C:\out\A.HEX both give C:\OUT\A.HEX. Separators are left as they came, hence the need for a
    // normal path.
    if (!key.empty())
        CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return key;
}

}  // namespace detail

namespace {

// Sharing deletion matters for the temporary files: DeleteFileW in the console handler could not
// remove one that is still open for writing without it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string error_text(DWORD code) {
    wchar_t* message = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `message`,
    // which explains the cast of a pointer to a pointer and the LocalFree below. IGNORE_INSERTS is
    // needed because no arguments are passed for placeholders such as %1.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = length > 0 ? utf8_from_wide({message, length}) : std::string();
    LocalFree(message);
    // System messages end in a full stop and a line break. "Access is denied.\r\n" becomes "Access
    // is denied", which can stand inside a longer message.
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
    throw FileSystemError(error_text(code));
}

// Call this straight after the failed function, since another system call in between may replace
// the error code.
[[noreturn]] void throw_last_error() {
    throw_error(GetLastError());
}

// Long paths need the "\\?\" form, which also turns off every rewriting of the name.
std::wstring api_path(const std::filesystem::path& path) {
    std::wstring text = std::filesystem::absolute(path).native();
    // MAX_PATH is 260, so absolute paths of up to 247 units are passed on as the caller wrote them
    // and longer ones get the prefix. The 12 units held back leave room for a short file name, as
    // Windows demands when it creates folders. A path that already has the prefix must not get it
    // twice.
    if (text.size() < MAX_PATH - 12 || text.rfind(L"\\\\?\\", 0) == 0) {
        return path.native();
    }
    // After the prefix a "/" no longer counts as a separator, so it has to be turned here.
    for (auto& c : text) {
        if (c == L'/')
            c = L'\\';
    }
    // A network path has a prefix of its own: \\server\share\a becomes \\?\UNC\server\share\a,
    // with its first two backslashes dropped.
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

// Two handles lead to one file when the volume's serial number and both halves of the file index
// agree, which also holds for two hard links to it. If either query fails the answer is false.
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
    // Access 0 is enough for attributes and identity, and it works even where another program
    // holds the file without sharing it. Directories can be opened only with BACKUP_SEMANTICS.
    // Links are followed, so the handle stands for the file at their end.
    explicit QueryHandle(const std::filesystem::path& path)
        : handle_(CreateFileW(api_path(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    // A copy would close the same handle a second time.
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

// The name length that Windows' file systems (NTFS, FAT32, exFAT) allow.
constexpr std::size_t kMaxComponentLength = 255;

}  // namespace

std::optional<std::string> detail::identity_of(const stdfs::path& path) {
    const QueryHandle handle(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !file_identity(handle.get(), info))
        return std::nullopt;
    // Serial number 7 with index halves 1 and 42 gives "7:1:42". The colons keep 1 and 23 apart
    // from 12 and 3.
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
           ":" + std::to_string(info.nFileIndexLow);
}

// Other threads may still be writing to these files while this runs. The exchange keeps it from
// deleting a file that remove_if_armed has already taken on.
void detail::remove_armed_temporaries() noexcept {
    for (auto& slot : g_temporaries) {
        if (slot.armed.exchange(false))
            DeleteFileW(slot.path);
    }
}

namespace {

BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT)
        remove_armed_temporaries();
    return FALSE;  // then the default handling ends the process
}

}  // namespace

// Borrows the system's own wording, so that commit's refusal reads like that of a failed call.
std::string read_only_reason() {
    return error_text(ERROR_ACCESS_DENIED);
}

std::string temporary_folder_name() {
    std::error_code error;
    return stdfs::temp_directory_path(error).u8string() + " (%TMP%)";
}

File File::open_for_reading(const std::filesystem::path& path) {
    // The sequential flag is a hint to the cache to read ahead. Others may change the file while
    // it is open here; comparing content_stamp before and after can show that.
    HANDLE handle =
        CreateFileW(api_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw_last_error();
    return File(reinterpret_cast<std::intptr_t>(handle), true);
}

File File::open_stream(const std::filesystem::path& path) {
    // OPEN_EXISTING keeps a mistyped device name from creating a file.
    HANDLE handle = CreateFileW(api_path(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw_last_error();
    File file(reinterpret_cast<std::intptr_t>(handle), true);
    // Checked once `file` owns the handle, so the throw does not leave it without an owner. A disk
    // file is refused because writing to it would overwrite it from the start and leave any longer
    // old content behind.
    if (GetFileType(handle) == FILE_TYPE_DISK)
        throw FileSystemError("not a device or a pipe");
    return file;
}

File File::standard_output() {
    // Not owned: release and close forget the handle but leave the process's stream open.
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
        // CREATE_NEW fails on a name that is taken, so no existing file is opened and then deleted
        // on close. The file needs no slot, since the system removes it.
        HANDLE handle =
            CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            return File(reinterpret_cast<std::intptr_t>(handle), true);
        const DWORD code = GetLastError();
        // Only a name clash is worth another name; other errors end the loop at once. Attempts run
        // from 0 to 16, so the seventeenth clash is reported.
        if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt == 16)
            throw fail(error_text(code));
    }
}

File File::standard_input() {
    return File(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE)), false);
}

// Unlike close, this ignores a failure of CloseHandle, as it may not throw. Clearing both fields
// makes a second call do nothing.
void File::release() noexcept {
    if (owned_ && handle_ != kInvalid)
        CloseHandle(as_handle(handle_));
    handle_ = kInvalid;
    owned_ = false;
}

std::optional<std::uint64_t> File::regular_size() const {
    // Pipes and devices have no size to ask for, which is no error.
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
    // Meant for comparing with a later stamp of the same file. ChangeTime also moves when only the
    // attributes change.
    return {size.QuadPart, info.LastWriteTime.QuadPart, info.ChangeTime.QuadPart};
}

std::size_t File::read(void* buffer, std::size_t size) {
    // ReadFile counts in 32 bits. Without the cap of 1 GiB, a size of 0x100000000 would be cut to
    // 0 and the result would look like the end of the file. Callers must therefore expect fewer
    // bytes than they asked for.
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
    // A move by zero from the current place changes nothing and reports where the pointer stands.
    if (!SetFilePointerEx(as_handle(handle_), none, &at, FILE_CURRENT))
        throw_last_error();
    return static_cast<std::uint64_t>(at.QuadPart);
}

// Returns only when all bytes are written, in pieces of at most 1 GiB. If it throws, earlier
// pieces may already be in the file.
void File::write(const void* buffer, std::size_t size) {
    auto* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_), bytes, chunk, &written, nullptr))
            throw_last_error();
        // A success that writes nothing would otherwise keep the loop going for ever.
        if (written == 0)
            throw FileSystemError("nothing could be written");
        bytes += written;
        size -= written;
    }
}

// Fills the whole buffer unless the file ends first, so a short count means the end. On these
// synchronous handles the call also moves the file pointer, and a later read goes on from there.
std::size_t File::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t left = size - done;
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        OVERLAPPED at{};
        const std::uint64_t position = offset + done;
        // The offset travels in two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD got = 0;
        if (!ReadFile(as_handle(handle_), bytes + done, chunk, &got, &at)) {
            // With an explicit offset, reading at or past the end is reported as this error and
            // not as zero bytes.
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

// Works like write, but carries the offset along with each piece. Writing past the end makes the
// file longer.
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
    // Both fields are cleared before the handle is closed, so that a failure thrown below cannot
    // lead release to close it again.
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
    // Pipes and consoles have no file identity, so they never count as the same file.
    return GetFileType(as_handle(handle_)) == FILE_TYPE_DISK &&
           same_identity(as_handle(handle_), as_handle(other.handle_));
}

OutputTarget inspect_output(const std::filesystem::path& path, const char*) {
    OutputTarget target;
    target.path = path;
    const QueryHandle handle(path);
    if (!handle) {
        // Saved first, because later calls may overwrite it. Only a missing file is a usable
        // answer; a missing folder has another code and throws.
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND)
            throw_error(code);
        // A name of 256 units is refused here, before any output has been made for it.
        if (path.filename().native().size() > kMaxComponentLength)
            throw_error(ERROR_FILENAME_EXCED_RANGE);
        return target;
    }
    // This has to come before the identity query, which works for disk files only. FILE_TYPE_CHAR
    // covers the console and NUL.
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
    // These attributes belong to the path itself, while `info` describes the file it leads to, so
    // a link shows only here.
    if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::wstring final_path(32768, L'\0');
        const DWORD length =
            GetFinalPathNameByHandleW(handle.get(), final_path.data(),
                                      static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
        // Zero means failure, and a length beyond the buffer is the size that would be needed. In
        // both cases the target stays the path as given. A good result carries the long-path
        // prefix, which api_path leaves alone.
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
        // Claimed anew for each name: after a clash the claim ends with this pass of the loop and
        // its slot is given back before the next try.
        SlotClaim claim(api_path(path));
        HANDLE handle = CreateFileW(claim.slot().path, access, kShareAll, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            // Arming waits for CREATE_NEW to succeed; armed earlier, a clash could delete the file
            // that already had this name.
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
    // An error on closing surfaces here, while the old target is still untouched.
    file_.close();
    TemporarySlot& slot = g_temporaries[slot_];
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // The moved file brings its own attributes, so a hidden or system target would lose its marks.
    // They are set before the move, so the new file never appears under the target's name without
    // them.
    if (exists && (attributes & kKept) &&
        !SetFileAttributesW(slot.path, (attributes & kKept) | FILE_ATTRIBUTE_ARCHIVE)) {
        throw_last_error();
    }
    // Copying is not allowed for, so the move fails if the target is on another volume.
    // WRITE_THROUGH makes the call wait until the move has reached the disk.
    if (!MoveFileExW(slot.path, to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw_last_error();
    // Disarmed only after the move, so that a failure above leaves the file to the clean-up.
    // `claimed` must be cleared last: from then on another claim may fill and arm the slot, and a
    // late disarming would hit that one.
    slot.armed = false;
    slot.claimed = false;
    slot_ = -1;
}

void remove_temporaries_on_exit() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Ctrl+C and the console's closing come on a thread that the system starts for them.
void leave_termination_signals_to_other_threads() {}

void cancel_blocking_io(std::thread& thread) {
    // A thread that is not joinable has no handle to ask for. The call reaches only an operation
    // that is blocked at this moment: its ReadFile or WriteFile fails and File throws. One that
    // starts later is not affected.
    if (thread.joinable())
        CancelSynchronousIo(static_cast<HANDLE>(pthread_gethandle(thread.native_handle())));
}

// Windows keeps no load average.
std::optional<double> idle_processors() {
    return std::nullopt;
}

// A process started without a standard handle has none, and no file opened later takes its place.
ClosedStandardStreams guard_standard_streams() {
    const auto closed = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        // GetStdHandle gives null when the process has no such handle and INVALID_HANDLE_VALUE
        // when the call itself fails.
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    };
    return {closed(STD_INPUT_HANDLE), closed(STD_OUTPUT_HANDLE), closed(STD_ERROR_HANDLE)};
}

}  // namespace kovalde::fs
