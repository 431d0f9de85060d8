#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/run/outcome.h"

// One file of a batch as the window lists it: converted, failed with an outcome, or not a file
// at all (a folder or a device), which is never opened.
struct BatchEntry {
    std::filesystem::path path;
    bool is_file = true;
    kovalde::Outcome outcome;  // for a file

    bool ok() const { return is_file && outcome.ok(); }
};

// The files dropped on the window, chosen together in the dialog or named on the command line,
// converted one after the other, each exactly as the dialog's one file. Run goes on a worker
// thread; the counts of bytes may be read from any thread meanwhile.
class FileBatch {
  public:
    explicit FileBatch(std::vector<std::filesystem::path> files);

    // Converts the files in order. When `stopped` holds, the conversion under way ends at its
    // next block as an interrupted one does (the .hex as it was, no temporary file left) and
    // the files after it are left alone; Entries then lists only the files finished before.
    void Run(const std::function<bool()>& stopped);

    const std::vector<BatchEntry>& Entries() const { return entries_; }
    std::uint64_t BytesDone() const { return bytes_done_.load(); }
    // The sizes of all the files; 0 while unknown, and for an input without a size (a pipe).
    std::uint64_t BytesTotal() const { return bytes_total_.load(); }

  private:
    std::vector<std::filesystem::path> files_;
    std::vector<BatchEntry> entries_;
    std::atomic<std::uint64_t> bytes_done_{0};
    std::atomic<std::uint64_t> bytes_total_{0};
};
