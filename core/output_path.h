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

// The .hex name for `path`: an extension of the file name is replaced by ".hex", a name without
// one gains it, and a dot in a folder name is left alone. "C:\fw\app.bin" gives "C:\fw\app.hex".
template <typename Char>
std::basic_string<Char> hex_path_text(std::basic_string_view<Char> path, PathRules rules) {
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
    const Char extension[] = {Char('.'), Char('h'), Char('e'), Char('x')};
    result.append(extension, 4);
    return result;
}

// The .hex path beside `input`, by the host's path rules.
std::filesystem::path hex_path_for(const std::filesystem::path& input);

// True when the file name already ends in ".hex", in any letter case: its .hex path would name the
// input itself.
bool has_hex_extension(const std::filesystem::path& input);

}  // namespace kovalde
