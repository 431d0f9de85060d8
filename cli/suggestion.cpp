/*
 * Finds the names close to a mistyped one and words them as a question. likely_meant() measures
 * each name with distance() and gathers the nearest first, but returns them at once only when
 * nothing but case differs. Otherwise a short list of names that continue the typed text goes
 * before them. did_you_mean() turns the result into text, and an empty result into an empty
 * string.
 */
#include "cli/suggestion.h"

#include <algorithm>
#include <cstddef>

namespace kovalde::cli {
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Steps from `a` to `b`, letter case ignored: adding, dropping or changing a letter, or swapping
// two neighbours (the optimal string alignment distance).
std::size_t distance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance from the first i letters of a to the first j of b, so the first row
    // and column are pure additions or removals.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // A swap costs one step for two letters: "ehx" to "hex" is 1, where changing both
            // would be 2.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

bool begins_with(std::string_view name, std::string_view start) {
    // Equally long texts at distance 0 differ at most in case. The name must be longer, so start
    // itself does not count.
    return name.size() > start.size() && distance(name.substr(0, start.size()), start) == 0;
}

}  // namespace

std::vector<std::string_view> likely_meant(std::string_view typed,
                                           const std::vector<std::string_view>& names) {
    constexpr std::size_t kMostSteps = 2;
    constexpr std::size_t kMostBeginnings = 3;  // more is no hint
    const auto add = [](std::vector<std::string_view>& list, std::string_view name) {
        if (std::find(list.begin(), list.end(), name) == list.end())
            list.push_back(name);
    };
    std::vector<std::string_view> nearest;
    std::size_t best = kMostSteps;
    for (const std::string_view name : names) {
        const std::size_t steps = distance(typed, name);
        // With one letter typed only a difference in case passes, and with none nothing does.
        if (steps > best || steps >= typed.size())
            continue;
        // best starts at the limit, so the empty list is what lets in a first name exactly two
        // steps away. A nearer name drops those gathered before it.
        if (steps < best || nearest.empty()) {
            best = steps;
            nearest.clear();
        }
        add(nearest, name);
    }
    // Only the letter case differs: nothing is nearer.
    if (!nearest.empty() && best == 0)
        return nearest;
    std::vector<std::string_view> longer;
    for (const std::string_view name : names)
        if (!typed.empty() && begins_with(name, typed))
            add(longer, name);
    // Too many beginnings fall through to the nearest names, which may be none.
    if (!longer.empty() && longer.size() <= kMostBeginnings)
        return longer;
    return nearest;
}

std::string did_you_mean(const std::vector<std::string_view>& meant, std::string_view prefix) {
    std::string text;
    for (std::size_t i = 0; i < meant.size(); ++i) {
        // Three names give "; did you mean 'a', 'b' or 'c'?".
        text += i == 0 ? "; did you mean '" : i + 1 == meant.size() ? " or '" : ", '";
        text += prefix;
        text += meant[i];
        text += "'";
    }
    return text.empty() ? text : text + "?";
}

}  // namespace kovalde::cli
