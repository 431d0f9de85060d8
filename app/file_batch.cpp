#include "app/file_batch.h"

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/run/conversion.h"
#include "vcl/win32.h"

namespace {

namespace stdfs = std::filesystem;

// Thrown from a conversion's progress callback to leave it; the conversion's own objects remove
// its temporary file on the way out.
struct RunStopped {};

// The "\\?\" form for a path past MAX_PATH, which the attribute calls need.
std::wstring long_form(const stdfs::path& path) {
    const std::wstring& text = path.native();
    if (text.size() < MAX_PATH - 12 || text.rfind(L"\\\\?\\", 0) == 0)
        return text;
    if (text.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + text.substr(2);
    return L"\\\\?\\" + text;
}

struct Found {
    bool is_file = true;
    std::uint64_t size = 0;
};

// Looks at a path without opening it. What cannot be looked at is taken for a file: converting
// it then tells what is wrong with it in the usual words (a pipe, for one, has no attributes).
Found look_at(const stdfs::path& path) {
    if (path.native().rfind(L"\\\\.\\", 0) == 0)
        return {false, 0};  // the device namespace
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(long_form(path).c_str(), GetFileExInfoStandard, &data))
        return {};
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        return {false, 0};
    return {true, (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow};
}

}  // namespace

FileBatch::FileBatch(std::vector<stdfs::path> files) : files_(std::move(files)) {
    // A name given relative to the folder the program was started in, as on a command line.
    for (stdfs::path& file : files_) {
        std::error_code error;
        stdfs::path full = stdfs::absolute(file, error);
        if (!error)
            file = std::move(full);
    }
}

void FileBatch::Run(const std::function<bool()>& stopped) {
    std::vector<Found> found;
    std::uint64_t total = 0;
    for (const stdfs::path& file : files_) {
        found.push_back(look_at(file));
        total += found.back().size;
    }
    bytes_total_ = total;

    std::uint64_t before = 0;
    for (std::size_t i = 0; i < files_.size() && !stopped(); ++i) {
        BatchEntry entry;
        entry.path = files_[i];
        entry.is_file = found[i].is_file;
        if (entry.is_file) {
            try {
                kovalde::ConversionRequest request;
                // The button's file is raw binary, whatever its name or content.
                request.inputs.push_back({entry.path, false, kovalde::InputFormat::Binary, 0, {}});
                request.progress = [&](std::uint64_t bytes_read) {
                    bytes_done_ = before + bytes_read;
                    if (stopped())
                        throw RunStopped{};
                };
                entry.outcome = kovalde::convert(request);
            } catch (const RunStopped&) {
                return;
            }
            if (stopped())
                return;  // cut short by a cancelled read: not what the user asked to see
        }
        before += found[i].size;
        bytes_done_ = before;
        entries_.push_back(std::move(entry));
    }
}
