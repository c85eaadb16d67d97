/*
 * Scores names by Jaro similarity over code points and keeps those scoring above 0.7, for the tips
 * that name similar names. similar_names returns the kept names by ascending score, so
 * most_similar_name takes the last one.
 */
#include "cli/similar.hpp"

#include <algorithm>
#include <utility>

#include <mirelo/utf8.hpp>

namespace mirelo::cli {

namespace {
constexpr double k_threshold = 0.7;
}

double jaro(std::string_view a_bytes, std::string_view b_bytes) {
    const std::vector<char32_t> a = code_points(a_bytes);
    const std::vector<char32_t> b = code_points(b_bytes);
    // Two empty texts score 1, and one empty text against a non-empty one scores 0.
    if (a.empty() && b.empty()) return 1.0;
    if (a.empty() || b.empty()) return 0.0;

    const std::size_t longer = std::max(a.size(), b.size());
    // The window is half the longer length, minus one. For example, lengths 4 and 5 give 5/2-1 =
    // 1, so characters match at most one place apart. Lengths up to 3 give 0, and the check keeps
    // a length of 1 from wrapping below zero.
    const std::size_t window = longer / 2 > 0 ? longer / 2 - 1 : 0;
    std::vector<bool> a_matched(a.size(), false);
    std::vector<bool> b_matched(b.size(), false);
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t from = i > window ? i - window : 0;
        const std::size_t to = std::min(b.size(), i + window + 1);
        for (std::size_t j = from; j < to; ++j) {
            // Each character of b is matched at most once, to the first unmatched equal character
            // inside the window.
            if (!b_matched[j] && a[i] == b[j]) {
                a_matched[i] = true;
                b_matched[j] = true;
                ++matches;
                break;
            }
        }
    }
    if (matches == 0) return 0.0;

    // Matched characters of both texts, read in order, that differ are half-transpositions.
    std::size_t half_transpositions = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a_matched[i]) continue;
        while (!b_matched[j]) ++j;
        if (a[i] != b[j]) ++half_transpositions;
        ++j;
    }
    const auto m = static_cast<double>(matches);
    // Integer halving: 3 half-transpositions count as 1.
    const auto t = static_cast<double>(half_transpositions / 2);
    // "sayy" against "say": window 1, s, a and the first y match, and the last y finds only a used
    // y, so m=3 and t=0. The score is (3/4 + 3/3 + 3/3)/3 ≈ 0.917.
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) / 3.0;
}

std::vector<std::string> similar_names(std::string_view typed, const std::vector<std::string>& candidates) {
    std::vector<std::pair<double, std::string>> scored;
    for (const std::string& candidate : candidates) {
        const double score = jaro(typed, candidate);
        // The comparison is strict: a score of exactly 0.7 is dropped.
        if (score > k_threshold) scored.emplace_back(score, candidate);
    }
    // Ascending and stable, so tied names keep their candidate order.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> names;
    for (auto& [score, name] : scored) names.push_back(std::move(name));
    return names;
}

std::optional<std::string> most_similar_name(std::string_view typed,
                                             const std::vector<std::string>& candidates) {
    std::vector<std::string> names = similar_names(typed, candidates);
    if (names.empty()) return std::nullopt;
    // This is the highest score; among tied names, it is the one listed last in the candidates.
    return std::move(names.back());
}

}  // namespace mirelo::cli
