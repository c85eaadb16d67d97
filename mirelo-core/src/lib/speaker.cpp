/*
 * Reduces a speaker name to its path-safe characters, keeping at most 64 of them; empty input and
 * input with none kept fail with distinct errors.
 */
#include <mirelo/ids.hpp>

#include "path_safe.hpp"

namespace mirelo {

namespace {
constexpr std::size_t k_max_safe_speaker = 64;
}

std::expected<std::string, MireloError> sanitize_speaker(std::string_view speaker) {
    if (speaker.empty()) return std::unexpected(MireloError::empty_speaker());
    std::string safe;
    for (char c : speaker) {
        if (!is_path_safe(c)) continue;
        safe += c;
        if (safe.size() == k_max_safe_speaker) break;
    }
    if (safe.empty()) return std::unexpected(MireloError::unsafe_speaker());
    return safe;
}

}  // namespace mirelo
