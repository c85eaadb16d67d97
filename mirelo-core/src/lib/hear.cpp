#include <mirelo/room.hpp>

#include <algorithm>

#include <mirelo/ids.hpp>
#include <mirelo/json.hpp>

namespace mirelo {

namespace {

// Entries that stop being message files between the listing and their read.
bool vanished_or_directory(const storage::StorageError& error) {
    return error.kind() == storage::ErrorKind::NotFound || error.kind() == storage::ErrorKind::IsADirectory;
}

}  // namespace

asio::awaitable<std::expected<std::vector<HeardMessage>, MireloError>> hear(const storage::Operator& op,
                                                                            std::string_view speaker,
                                                                            std::optional<MessageId> after) {
    if (speaker.empty()) co_return std::unexpected(MireloError::empty_speaker());

    storage::Result<std::vector<storage::Entry>> listed = co_await op.list("");
    if (!listed) {
        if (listed.error().kind() == storage::ErrorKind::NotFound) co_return std::vector<HeardMessage>{};
        co_return std::unexpected(MireloError(std::move(listed.error())));
    }

    std::vector<HeardMessage> heard;
    // Rooms are mostly message files: one allocation instead of a growing, moving buffer.
    heard.reserve(listed->size());
    // One read at a time, each awaited before the next entry is looked at; the bound is
    // tested on the name so that filtered entries are never opened.
    for (const storage::Entry& entry : *listed) {
        const std::optional<MessageId> file_id = message_id_from_path(entry.path);
        if (!file_id || (after && *file_id <= *after)) continue;

        storage::Result<std::string> content = co_await op.read(entry.path);
        if (!content) {
            if (vanished_or_directory(content.error())) continue;
            co_return std::unexpected(MireloError(std::move(content.error())));
        }
        // A file still being written reads as empty or truncated and fails here; it is heard
        // on a later call.
        std::expected<Message, JsonError> record = read_message_json(*content);
        if (!record || !is_valid_stored_message(*record, *file_id) || record->speaker == speaker) continue;
        heard.push_back({.record = std::move(*record), .file_id = *file_id});
    }
    std::ranges::stable_sort(heard, std::less<>{}, &HeardMessage::file_id);
    co_return heard;
}

}  // namespace mirelo
