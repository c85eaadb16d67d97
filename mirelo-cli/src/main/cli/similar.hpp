// Suggestions of similar names for mistyped subcommands and options, by Jaro similarity.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo::cli {

// Jaro similarity of two texts over their characters (case counts), from 0 to 1. Two empty
// texts are equal (1); an empty and a non-empty one share nothing (0).
double jaro(std::string_view a, std::string_view b);

// The candidates whose similarity to `typed` is above 0.7, least similar first; equally
// similar ones keep the candidates' order.
std::vector<std::string> similar_names(std::string_view typed, const std::vector<std::string>& candidates);

// The most similar of the similar candidates (the later one of equals); none when none is similar.
std::optional<std::string> most_similar_name(std::string_view typed,
                                             const std::vector<std::string>& candidates);

}  // namespace mirelo::cli
