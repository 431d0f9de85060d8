#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kovalde::testing {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder for one test, removed with everything in it when the object goes.
class TempFolder {
  public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Names of the entries in the folder, sorted.
    std::vector<std::string> names() const;

  private:
    std::filesystem::path path_;
};

// Names of the entries in any folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

void write_file(const std::filesystem::path& path, const Bytes& bytes);
void write_file(const std::filesystem::path& path, const std::string& text);
std::string read_file(const std::filesystem::path& path);

// Deterministic pseudo-random bytes.
Bytes random_bytes(std::size_t size, std::uint32_t seed = 1);

}  // namespace kovalde::testing
