#include "core/output_path.h"

#include <algorithm>

namespace kovalde {

std::filesystem::path hex_path_for(const std::filesystem::path& input) {
    using Char = std::filesystem::path::value_type;
    return std::filesystem::path(
        hex_path_text(std::basic_string_view<Char>(input.native()), kHostPathRules));
}

bool has_hex_extension(const std::filesystem::path& input) {
    // Compared through the derived name, so that a file called just ".hex" counts as well.
    const auto& name = input.native();
    const auto derived = hex_path_for(input).native();
    const auto fold = [](auto c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; };
    return derived.size() == name.size() &&
           std::equal(name.begin(), name.end(), derived.begin(),
                      [&](auto a, auto b) { return fold(a) == fold(b); });
}

}  // namespace kovalde
