#pragma once

#include <cctype>
#include <string>

namespace kovalde::testing {

// A test name from a case's description, for GoogleTest's parameterised tests: letters and
// digits, the rest as '_'.
inline std::string case_name(std::string text) {
    for (auto& c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return text;
}

}  // namespace kovalde::testing
