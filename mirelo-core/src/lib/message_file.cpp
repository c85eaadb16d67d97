#include <mirelo/ids.hpp>

#include "path_safe.hpp"

namespace mirelo {

namespace {

constexpr std::string_view k_json_ending = ".json";
// The lengths of the id forms that parse_id reads, shortest first.
constexpr std::size_t k_id_form_sizes[] = {32, 36, 38, 45};

// Where the id part of a name would end: at the first '.', which no id form holds, so that it
// can only be read when that '.' stands right after an id form. The first id length followed by
// a '.' is the one to try: were there an earlier '.', the id part would fail to read anyway.
// Nothing when no id length is followed by a '.'.
std::optional<std::size_t> id_part_size(std::string_view path) {
    for (const std::size_t size : k_id_form_sizes) {
        if (path.size() > size && path[size] == '.') return size;
    }
    return std::nullopt;
}

// True when every byte of path[begin, end) is path-safe; `end` is at least 16. By SSE2 where the
// machine has it, since hear tests the speaker part of every listed name.
bool path_safe_part(std::string_view path, std::size_t begin, std::size_t end) {
#if defined(__SSE2__)
    return path_safe_part_sse2(path, begin, end);
#else
    return path_safe_part_plain(path, begin, end);
#endif
}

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
    // A '/' left anywhere fails the name: no id form, no path-safe speaker and not the ending
    // holds one.
    const std::optional<std::size_t> id_size = id_part_size(path);
    if (!id_size) return std::nullopt;
    // The speaker part lies between the '.' and the ending, after at least 32 bytes of id.
    const std::size_t speaker_begin = *id_size + 1;
    if (path.size() <= speaker_begin + k_json_ending.size() || !path.ends_with(k_json_ending))
        return std::nullopt;
    if (!path_safe_part(path, speaker_begin, path.size() - k_json_ending.size())) return std::nullopt;

    const auto id = parse_id(path.substr(0, *id_size));
    if (!id || id->version() != 7) return std::nullopt;
    return id;
}

bool is_valid_stored_message(const Message& message, const MessageId& file_id) {
    if (message.version != 1) return false;
    const auto id = parse_id(message.id);
    return id && *id == file_id && id->version() == 7;
}

}  // namespace mirelo
