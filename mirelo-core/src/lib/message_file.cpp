#include <mirelo/ids.hpp>

#include <algorithm>

#include "path_safe.hpp"

namespace mirelo {

namespace {
constexpr std::string_view k_json_ending = ".json";
// The "urn:uuid:" form, the longest that parse_id reads.
constexpr std::size_t k_longest_id_text = 45;
}  // namespace

std::string message_file_name(std::string_view id_text, std::string_view safe_speaker) {
    std::string name;
    name.reserve(id_text.size() + safe_speaker.size() + 1 + k_json_ending.size());
    name.append(id_text).append(".").append(safe_speaker).append(k_json_ending);
    return name;
}

std::optional<MessageId> message_id_from_path(std::string_view path) {
    // A listed directory carries a final '/'; a directory named like a message still counts
    // here and is told apart when it is read.
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // No id form is longer than k_longest_id_text or holds a '.', so the first '.' is looked for
    // no further. A '/' left anywhere fails the name too: no id form, no path-safe speaker and
    // not the ending holds one.
    const auto dot = path.substr(0, k_longest_id_text + 1).find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view id_part = path.substr(0, dot);
    const std::string_view rest = path.substr(dot + 1);
    if (!rest.ends_with(k_json_ending)) return std::nullopt;
    const std::string_view speaker_part = rest.substr(0, rest.size() - k_json_ending.size());
    if (speaker_part.empty() || !std::ranges::all_of(speaker_part, is_path_safe)) return std::nullopt;

    const auto id = parse_id(id_part);
    if (!id || id->version() != 7) return std::nullopt;
    return id;
}

bool is_valid_stored_message(const Message& message, const MessageId& file_id) {
    if (message.version != 1) return false;
    const auto id = parse_id(message.id);
    return id && *id == file_id && id->version() == 7;
}

}  // namespace mirelo
