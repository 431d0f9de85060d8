#pragma once

#include <string>
#include <string_view>

namespace kovalde::cli {

// What --help prints: the usage, every option of kOptionTable with its lines, and the notes.
std::string help_text();

// What --version prints, as GNU programs print it: the name and `version`, the copyright and the
// licence, and `build` (the compiler and the system it was built for).
std::string version_text(std::string_view version, std::string_view build);

}  // namespace kovalde::cli
