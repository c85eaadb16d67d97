// JSON lines of heard records: the whole text or nothing, so a caller prints all or none.
#include <mirelo/json.hpp>

namespace mirelo {

namespace {

// The bytes of one line around its four texts: keys, quotes, the version, braces, "\n".
constexpr std::size_t k_line_frame = 64;

// The text's length when nothing needs escaping, plus a little for escapes: reserved up front,
// the buffer never doubles, which would hold up to twice the text at once.
std::size_t expected_length(std::span<const HeardMessage> messages) {
    std::size_t length = 0;
    for (const HeardMessage& message : messages) {
        const Message& m = message.record;
        length += k_line_frame + m.id.size() + m.speaker.size() + m.created_at.size() + m.body.size();
    }
    return length + length / 16;
}

}  // namespace

std::expected<std::string, MireloError> to_jsonl(std::span<const HeardMessage> messages) {
    std::string text;
    text.reserve(expected_length(messages));
    for (const HeardMessage& message : messages) {
        auto written = write_message_json(message.record, text);
        if (!written) return std::unexpected<MireloError>(std::in_place, std::move(written.error()));
        text.push_back('\n');
    }
    return text;
}

}  // namespace mirelo
