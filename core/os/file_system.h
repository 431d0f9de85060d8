#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

// The few file operations that standard C++ lacks: opening files so that other programs may keep
// using them, flushing to stable storage, what an output path names, temporary files that are
// replaced atomically and cleaned up even when a signal ends the program, and the same-file test.
// This is the only part of the core that talks to the operating system.
namespace kovalde::fs {

// A failed file operation; what() is the operating system's explanation.
class FileSystemError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Sole owner of an open file. Other programs may read, write, rename and delete it meanwhile.
class File {
  public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens an existing file for reading. A folder is refused.
    static File open_for_reading(const std::filesystem::path& path);
    // Opens an existing device or pipe (a stream target, see OutputTarget) for writing into it.
    static File open_stream(const std::filesystem::path& path);
    // The process's standard output, which this object uses but never closes.
    static File standard_output();
    // The process's standard input, likewise.
    static File standard_input();
    // A new file in the system's folder for temporary files, open for reading and writing, that
    // has no name: nothing of it outlives the program, however the program ends. That folder is
    // $TMPDIR, or /tmp where it is unset or empty (on Windows the folder of %TMP%); a failure
    // names it.
    static File create_anonymous();

    // The size of a regular file; nothing for pipes and devices, whose size is not known up front.
    std::optional<std::uint64_t> regular_size() const;

    // Marks of the file's content that change whenever it is written: size, modification time and
    // change time, as the system keeps them. Compared before and after a read, they tell most
    // files rewritten in place from a steady one (not those written through a shared mapping).
    std::array<std::int64_t, 3> content_stamp() const;

    // Reads up to `size` bytes; returns 0 only at the end of the file.
    std::size_t read(void* buffer, std::size_t size);
    // Goes back to the start of a regular file, to read it again.
    void rewind();
    // Where the next read() of a regular file starts.
    std::uint64_t position() const;
    // Writes all `size` bytes, or throws.
    void write(const void* buffer, std::size_t size);
    // Reads up to `size` bytes from `offset` of a regular file; returns fewer only at its end.
    std::size_t read_at(std::uint64_t offset, void* buffer, std::size_t size);
    // Writes all `size` bytes at `offset` of a regular file, growing it as needed, or throws.
    void write_at(std::uint64_t offset, const void* buffer, std::size_t size);
    // Makes what was written reach stable storage.
    void sync();
    // Closes the file and reports a failure to do so. The destructor closes quietly.
    void close();

    // True when `path` names this very file (the same file under another name, a hard link, or a
    // case-insensitive match); false when it names another file or nothing.
    bool is_same_file(const std::filesystem::path& path) const;
    // True when both objects have the same file open, whatever the names and modes.
    bool is_same_file(const File& other) const;

  private:
    friend class TemporaryFile;
    static constexpr std::intptr_t kInvalid = -1;
    explicit File(std::intptr_t handle, bool owned) : handle_(handle), owned_(owned) {}
    void release() noexcept;

    std::intptr_t handle_ = kInvalid;  // a descriptor on POSIX, a HANDLE on Windows
    bool owned_ = false;
};

// What a path given for the output names, with symbolic links followed.
struct OutputTarget {
    enum class Kind {
        NewFile,      // nothing there yet: a file is created under `path`
        RegularFile,  // a file that is replaced whole
        Stream,       // a character device or a pipe, written into as it is
        Unsupported,  // a folder, a block device or a socket
    };
    Kind kind = Kind::NewFile;
    // Where the file is or will be: the end of any chain of links, even a dangling one.
    std::filesystem::path path;
    // RegularFile: its owner has taken away the right to write it.
    bool read_only = false;
    // Unsupported: why, in words for the user.
    std::string problem;
};

// Looks at `path` before anything is written. Throws when the path cannot be used at all: a name
// longer than its folder allows, a missing folder, a loop of links. `extension` (".hex", ".bin")
// names the output in the problem's words.
OutputTarget inspect_output(const std::filesystem::path& path, const char* extension = ".hex");

// The system's folder for temporary files as messages name it, with the variable that chose it:
// "/var/tmp ($TMPDIR)", "/tmp ($TMPDIR is unset)".
std::string temporary_folder_name();

// The system's words for a file that may not be written, as a refused read-only target gets them.
std::string read_only_reason();

// A new, uniquely named file in the folder of a target, written in place of it and then put
// where the target was in one atomic step. Until then it is removed when the object goes, and
// also when the program is ended by a signal or a console event (see remove_temporaries_on_exit).
// Only the object that created the file ever removes it.
class TemporaryFile {
  public:
    // Creates the file beside `target`. When `target` exists, the new file takes its permission
    // bits, and its owner and group where the system allows. With `readable`, the file is open
    // for reading too, so that what was written can be read back.
    static TemporaryFile create_beside(const std::filesystem::path& target, bool readable = false);
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    File& file() { return file_; }

    // Closes the file and puts it in the place of `target` in one atomic step, then makes the new
    // name durable. A target that its owner made read-only is refused; Windows' hidden and
    // system attributes carry over.
    void commit(const std::filesystem::path& target);

  private:
    TemporaryFile(File file, std::filesystem::path path, int slot);

    File file_;
    std::filesystem::path path_;
    int slot_ = -1;  // the entry that lets a signal handler remove the file; -1 once committed
};

// Makes the catchable ways of ending a program remove every temporary file that is still open
// first: on POSIX every signal whose default action ends the program (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, SIGXCPU, SIGALRM, SIGUSR1, SIGABRT, the real-time signals, ...), after which
// the program ends as the signal would, so the caller sees 128+N; on Windows Ctrl+C, Ctrl+Break
// and closing the console. Also ignores SIGXFSZ, so that a file-size limit is a write error and
// not the end, and moves a CPU-time limit's soft value a second before its hard one, so that
// SIGXCPU comes before the kernel's SIGKILL. A signal that was ignored when the program started
// stays ignored (nohup), and one that already has a handler keeps it. Only SIGKILL cannot be
// caught. For programs, not for libraries.
void remove_temporaries_on_exit();

// Makes the calling thread leave the signals of remove_temporaries_on_exit() that come from
// outside (SIGINT, SIGTERM, SIGPIPE, ...) to the program's other threads, for the rest of its
// life: for a thread that helps a run, so that the handler runs on the thread that made the
// temporary file, which waits for its helpers before it renames the file. The faults a thread
// causes itself (SIGSEGV, SIGBUS, ...) still reach their handler. Does nothing on Windows, whose
// console events come on a thread of their own.
void leave_termination_signals_to_other_threads();

// Cancels the read or write that `thread` waits in, if any, where the system can (Windows, as
// CancelSynchronousIo does): the call fails with the system's reason. Does nothing on POSIX.
void cancel_blocking_io(std::thread& thread);

// How many processors stand idle: the processors there are, less the system's load average over
// the last minute (negative when more work waits than there are processors). Nothing where the
// system does not say (Windows).
std::optional<double> idle_processors();

// Which of the three standard streams were closed when the program started.
struct ClosedStandardStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};

// Puts a placeholder on each standard stream that the program was started without, so that no
// file the program opens later takes its place (on POSIX the next file opened would become
// descriptor 0, 1 or 2, and text meant for standard output would go into it). The placeholder is
// the null device, open in the direction that the stream is not used in, so that reading a closed
// standard input or writing a closed standard output fails instead of reading or writing nothing.
// Throws when the null device cannot be opened. For programs, not for libraries.
ClosedStandardStreams guard_standard_streams();

// True when `a` and `b` lead to the same file: the same existing file by any names (links, hard
// links, letter case), or the same place for a file that does not exist yet.
bool same_destination(const std::filesystem::path& a, const std::filesystem::path& b);

// What same_destination() compares: two paths lead to the same file exactly when their keys are
// equal, so that many paths can be compared by sorting or hashing their keys.
std::filesystem::path::string_type destination_key(const std::filesystem::path& path);

}  // namespace kovalde::fs
