// JSON lines of heard records: the whole text or nothing, so a caller prints all or none.
#include <mirelo/json.hpp>

namespace mirelo {

std::expected<std::string, MireloError> to_jsonl(std::span<const HeardMessage> messages) {
    std::string text;
    for (const HeardMessage& message : messages) {
        auto line = message_to_json(message.record);
        if (!line) return std::unexpected<MireloError>(std::in_place, std::move(line.error()));
        text.append(*line);
        text.push_back('\n');
    }
    return text;
}

}  // namespace mirelo
