/*
 * Derives an output's path from its input's and tells whether the two would be the same name,
 * working on the path's native text without touching the disk.
 */
#include "core/run/output_path.h"

#include <algorithm>

namespace kovalde {

std::filesystem::path path_with_extension(const std::filesystem::path& input,
                                          std::string_view extension) {
    using Char = std::filesystem::path::value_type;
    // The view is spelled out because template deduction would not convert the native string to
    // one.
    return std::filesystem::path(path_text_with_extension(
        std::basic_string_view<Char>(input.native()), extension, kHostPathRules));
}

bool has_extension(const std::filesystem::path& input, std::string_view extension) {
    // Compared through the derived name, so that a file called just ".hex" counts as well.
    const auto& name = input.native();
    const auto derived = path_with_extension(input, extension).native();
    const auto fold = [](auto c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; };
    // "A.HEX" against ".hex" derives "A.hex": equal sizes, equal once ASCII capitals are folded.
    return derived.size() == name.size() &&
           std::equal(name.begin(), name.end(), derived.begin(),
                      [&](auto a, auto b) { return fold(a) == fold(b); });
}

}  // namespace kovalde
