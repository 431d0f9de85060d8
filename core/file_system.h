#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

// The few file operations that standard C++ lacks: opening files so that other programs may keep
// using them, flushing to stable storage, atomic replacement and the same-file test. This is the
// only part of the core that talks to the operating system.
namespace kovalde::fs {

// A failed file operation; what() is the operating system's explanation.
class FileSystemError : public std::runtime_error {
  public:
    FileSystemError(const std::string& reason, bool name_taken = false)
        : std::runtime_error(reason), name_taken_(name_taken) {}
    // The operation failed because a file of that name exists already.
    bool name_taken() const { return name_taken_; }

  private:
    bool name_taken_;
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
    // Creates a new file for writing; fails when the name is taken.
    static File create_new(const std::filesystem::path& path);
    // The process's standard output, which this object uses but never closes.
    static File standard_output();

    bool is_open() const { return handle_ != kInvalid; }

    // The size of a regular file; nothing for pipes and devices, whose size is not known up front.
    std::optional<std::uint64_t> regular_size() const;

    // Marks of the file's content that change whenever it is written: size, modification time and
    // change time, as the system keeps them. Compared before and after a read, they tell a file
    // rewritten in place from a steady one.
    std::array<std::int64_t, 3> content_stamp() const;

    // Reads up to `size` bytes; returns 0 only at the end of the file.
    std::size_t read(void* buffer, std::size_t size);
    // Writes all `size` bytes, or throws.
    void write(const void* buffer, std::size_t size);
    // Makes what was written reach stable storage.
    void sync();
    // Closes the file and reports a failure to do so. The destructor closes quietly.
    void close();

    // True when `path` names this very file (the same file under another name, a hard link, or a
    // case-insensitive match); false when it names another file or nothing.
    bool is_same_file(const std::filesystem::path& path) const;

  private:
    static constexpr std::intptr_t kInvalid = -1;
    explicit File(std::intptr_t handle, bool owned) : handle_(handle), owned_(owned) {}
    void release() noexcept;

    std::intptr_t handle_ = kInvalid;  // a descriptor on POSIX, a HANDLE on Windows
    bool owned_ = false;
};

// Creates a new, uniquely named file in the folder of `target`, for writing a replacement of it.
// Sets `temp_path` to its name.
File create_temporary_beside(const std::filesystem::path& target, std::filesystem::path& temp_path);

// Puts `from` in the place of `to` in one atomic step, replacing a file already there.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file, ignoring failure; for cleaning up after another failure.
void remove_quietly(const std::filesystem::path& path) noexcept;

}  // namespace kovalde::fs
