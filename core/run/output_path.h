#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kovalde {

// Which characters end a folder or drive name.
enum class PathRules {
    Posix,    // "/"
    Windows,  // "\", "/" and ":"
};

#ifdef _WIN32
inline constexpr PathRules kHostPathRules = PathRules::Windows;
#else
inline constexpr PathRules kHostPathRules = PathRules::Posix;
#endif

// `path` with the file name's extension replaced by `extension` (".bin", plain ASCII): a name
// without one gains it, and a dot in a folder name is left alone.
template <typename Char>
std::basic_string<Char> path_text_with_extension(std::basic_string_view<Char> path,
                                                 std::string_view extension, PathRules rules) {
    const Char posix_stops[] = {Char('.'), Char('/')};
    const Char windows_stops[] = {Char('.'), Char('/'), Char('\\'), Char(':')};
    const std::basic_string_view<Char> stops = rules == PathRules::Windows
                                                   ? std::basic_string_view<Char>(windows_stops, 4)
                                                   : std::basic_string_view<Char>(posix_stops, 2);

    std::basic_string<Char> result(path);
    const auto stop = result.find_last_of(stops);
    if (stop != result.npos && result[stop] == Char('.')) {
        result.erase(stop);
    }
    for (const char c : extension)
        result.push_back(Char(c));
    return result;
}

// The path beside `input` with the extension `extension`, by the host's path rules.
std::filesystem::path path_with_extension(const std::filesystem::path& input,
                                          std::string_view extension);

// True when the file name already ends in `extension`, in any letter case: its path with that
// extension would name the input itself.
bool has_extension(const std::filesystem::path& input, std::string_view extension);

}  // namespace kovalde
