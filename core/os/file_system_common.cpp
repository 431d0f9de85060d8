// The part of the file code that reads the same on every system; see temporary_slots.h.

#include <cstdio>
#include <random>
#include <utility>

#include "core/os/file_system.h"
#include "core/os/temporary_slots.h"

namespace kovalde::fs {

namespace stdfs = std::filesystem;

namespace detail {

// A fixed table, so that a signal handler can walk it without allocating. `claimed` reserves an
// entry; `armed` says that its path names a file to remove.
TemporarySlot g_temporaries[kSlotCount];

// Eight hex digits and the terminator fill the nine bytes. A tag may repeat: the callers create
// with O_EXCL and try again with a new one.
std::string random_tag() {
    static std::mt19937 engine{std::random_device{}()};
    char tag[9];
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(engine()));
    return tag;
}

// Staying in the target's folder lets a later rename replace the target in one step. For a folder
// itself, pass `folder / "."`, whose parent is that folder.
stdfs::path temporary_name_beside(const stdfs::path& target) {
    return target.parent_path() / (".kovalde-" + random_tag() + ".tmp");
}

SlotClaim::SlotClaim(const std::basic_string<NativeChar>& path) {
    // A path of exactly kSlotPathSize characters is refused too, since the terminator needs a
    // place.
    if (path.size() >= kSlotPathSize)
        throw FileSystemError("File name too long");
    for (int i = 0; i < kSlotCount; ++i) {
        // The exchange tests and takes the entry at once, so two threads cannot both get it.
        if (!g_temporaries[i].claimed.exchange(true)) {
            index_ = i;
            break;
        }
    }
    if (index_ < 0)
        throw FileSystemError("too many temporary files open at once");
    // copy() writes no terminator, so it is added by hand. The entry is not armed here; its user
    // does that once the file exists.
    path.copy(slot().path, path.size());
    slot().path[path.size()] = NativeChar{};
}

// Cleans up when creation fails before hand_over(). The file goes before the entry is released, as
// a new claimant would overwrite the path.
SlotClaim::~SlotClaim() {
    if (index_ < 0)
        return;
    remove_if_armed(slot());
    slot().claimed = false;
}

// From here the caller must release the entry; the destructor sees -1 and does nothing.
int SlotClaim::hand_over() {
    return std::exchange(index_, -1);
}

}  // namespace detail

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

// A committed or moved-from object holds slot -1 and removes nothing.
TemporaryFile::~TemporaryFile() {
    if (slot_ < 0)
        return;
    file_ = File();
    detail::TemporarySlot& slot = detail::g_temporaries[slot_];
    detail::remove_if_armed(slot);
    slot.claimed = false;
}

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
    // An existing file by its identity, which no name can share with another file; a file still
    // to be made by where its name puts it.
    if (const auto identity = detail::identity_of(target))
        return stdfs::path("?" + *identity).native();
    // Resolves whatever part of the path exists, so that different spellings of one place agree.
    // On an error the result is empty, and the path is only normalised as text.
    std::error_code ignored;
    const stdfs::path whole = stdfs::weakly_canonical(stdfs::absolute(target, ignored), ignored);
    return detail::place_key(whole.empty() ? target.lexically_normal() : whole.lexically_normal());
}

}  // namespace kovalde::fs
