#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kovalde::cli {

// The names among `names` that `typed` most likely slipped from, for a "did you mean", letter
// case ignored: those that differ from it in case alone; else the few (up to three) that begin
// with it; else the nearest, where adding, dropping or changing a letter, or swapping two
// neighbours, is one step, and the nearest are at most two steps away and fewer steps than
// `typed` has letters. Empty when none is near.
std::vector<std::string_view> likely_meant(std::string_view typed,
                                           const std::vector<std::string_view>& names);

// "; did you mean 'x'?" or "; did you mean 'x' or 'y'?", each of `meant` after `prefix`;
// empty for none.
std::string did_you_mean(const std::vector<std::string_view>& meant, std::string_view prefix = "");

}  // namespace kovalde::cli
