#pragma once

// What the file code of both systems shares about this process's temporary files. Private to
// core/os: file_system_common.cpp holds the code that reads the same on both, and each system's
// file the calls that differ.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kovalde::fs::detail {

using NativeChar = std::filesystem::path::value_type;

// The longest path a slot holds: a "\\?\" path of 32767 UTF-16 units on Windows, PATH_MAX on
// Linux.
inline constexpr std::size_t kSlotPathSize = sizeof(NativeChar) == 2 ? 32768 : 4096;
inline constexpr int kSlotCount = 4;

// The temporary files of this process, where a signal handler can find them: fixed buffers, so
// that removing them takes no allocation and no lock. A slot is filled before its file is created
// and armed only once the creation has succeeded, so the handler removes nothing that this
// process did not make.
struct TemporarySlot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> armed{false};
    NativeChar path[kSlotPathSize];
};
static_assert(std::atomic<bool>::is_always_lock_free);

extern TemporarySlot g_temporaries[kSlotCount];

// Removes the slot's file if it is armed, and disarms it; safe while a signal may arrive.
// Defined by each system.
void remove_if_armed(TemporarySlot& slot) noexcept;

// Safe in a signal handler and in Windows' console handler thread. Defined by each system.
void remove_armed_temporaries() noexcept;

// An absolute, normal path as a key that is equal for two paths exactly when they name the same
// place by the system's rules for names (letter case counts on POSIX, not on Windows). Defined by
// each system.
std::filesystem::path::string_type place_key(const std::filesystem::path& place);

// The identity of an existing file (its device or volume and its file number), or nothing.
// Defined by each system.
std::optional<std::string> identity_of(const std::filesystem::path& path);

// A short random tag for temporary names; O_EXCL/CREATE_NEW makes the final call on uniqueness.
std::string random_tag();

std::filesystem::path temporary_name_beside(const std::filesystem::path& target);

// Holds a slot for one temporary file until it is handed to its TemporaryFile.
class SlotClaim {
  public:
    explicit SlotClaim(const std::basic_string<NativeChar>& path);
    SlotClaim(const SlotClaim&) = delete;
    SlotClaim& operator=(const SlotClaim&) = delete;
    // A file made under a claim that was never handed over is removed here.
    ~SlotClaim();
    int index() const { return index_; }
    TemporarySlot& slot() const { return g_temporaries[index_]; }
    int hand_over();

  private:
    int index_ = -1;
};

}  // namespace kovalde::fs::detail
