/*
 * Gives tests folders that clean up after themselves, and whole-file reading and writing in binary
 * mode, so line ends stay as they are. File helpers throw std::runtime_error when a file cannot be
 * opened for reading or written, which ends the test at the cause.
 */
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

namespace kovalde::testing {

TempFolder::TempFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate =
            std::filesystem::temp_directory_path() /
            ("kovalde-test-" + std::to_string(random()) + "-" + std::to_string(attempt));
        // create_directory returns false when the folder already exists, so a name that is taken
        // leads to another attempt and is never shared.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempFolder::~TempFolder() {
    // The overloads that take an error code do not report failures by throwing, which a destructor
    // must not do.
    std::error_code ignored;
    // Undo what a test may have done to the permissions before removing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::names() const {
    return names_in(path_);
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives entries in no set order; sorting lets tests compare the list with
    // a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Flushing brings out errors that buffering would hide until the file closes; a failed open
    // shows here too.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    write_file(path, Bytes(text.begin(), text.end()));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes random_bytes(std::size_t size, std::uint32_t seed) {
    // The standard fixes this engine's sequence, so one seed gives the same bytes on every
    // platform.
    std::mt19937 engine(seed);
    Bytes bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(engine());
    return bytes;
}

}  // namespace kovalde::testing
