// The compact JSON text of a Message: fixed key order, no blanks, and the one escape form per
// character, so that a record always gives the same bytes.
#include <mirelo/json.hpp>

#include <charconv>
#include <string_view>

#include "json_scan.hpp"

namespace mirelo {

namespace {

constexpr std::string_view k_version_key = "{\"version\":";
constexpr std::string_view k_id_key = ",\"id\":";
constexpr std::string_view k_speaker_key = ",\"speaker\":";
constexpr std::string_view k_created_at_key = ",\"created_at\":";
constexpr std::string_view k_body_key = ",\"body\":";
// Bytes of a record beyond its version digits and its texts' own bytes: keys, punctuation, quotes.
constexpr std::size_t k_fixed_bytes = k_version_key.size() + k_id_key.size() + k_speaker_key.size() +
                                      k_created_at_key.size() + k_body_key.size() + 1 + 4 * 2;

void write_string(std::string_view text, std::string& out) {
    static constexpr char k_hex[] = "0123456789abcdef";
    out.push_back('"');
    const char* p = text.data();
    const char* const end = p + text.size();
    while (true) {
        const char* special = json_scan::find_special<false>(p, end);
        out.append(p, special);
        if (special == end) break;
        const auto c = static_cast<unsigned char>(*special);
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\f': out.append("\\f"); break;
            case '\r': out.append("\\r"); break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', k_hex[c >> 4], k_hex[c & 0xf]};
                out.append(escape, sizeof escape);
            }
        }
        p = special + 1;
    }
    out.push_back('"');
}

}  // namespace

std::expected<void, JsonError> write_message_json(const Message& message, std::string& out) {
    // Room for the record when no character needs an escape, which is the common case.
    out.reserve(out.size() + k_fixed_bytes + 3 + message.id.size() + message.speaker.size() +
                message.created_at.size() + message.body.size());
    out.append(k_version_key);
    char digits[3];
    const auto written = std::to_chars(digits, digits + sizeof digits, message.version);
    out.append(digits, written.ptr);
    out.append(k_id_key);
    write_string(message.id, out);
    out.append(k_speaker_key);
    write_string(message.speaker, out);
    out.append(k_created_at_key);
    write_string(message.created_at, out);
    out.append(k_body_key);
    write_string(message.body, out);
    out.push_back('}');
    return {};
}

std::expected<std::string, JsonError> message_to_json(const Message& message) {
    std::string out;
    out.reserve(128);
    if (auto written = write_message_json(message, out); !written)
        return std::unexpected(std::move(written.error()));
    return out;
}

}  // namespace mirelo
