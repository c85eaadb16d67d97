#include <mirelo/room.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include <mirelo/ids.hpp>
#include <mirelo/json.hpp>

namespace mirelo {

namespace {

// Entries that stop being message files between the listing and their read.
bool vanished_or_directory(const storage::StorageError& error) {
    return error.kind() == storage::ErrorKind::NotFound || error.kind() == storage::ErrorKind::IsADirectory;
}

// is_valid_stored_message, sparing the parse of a record id spelled exactly as its file's name
// spells the file id, as `say` writes every record: that text has been parsed already.
bool valid_for_file(const Message& record, const MessageId& file_id, std::string_view path) {
    if (record.version == 1 && record.id == path.substr(0, path.find('.'))) return true;
    return is_valid_stored_message(record, file_id);
}

// An id as two numbers that order as its bytes do: compared in two steps, not sixteen.
struct IdWords {
    std::uint64_t high;
    std::uint64_t low;

    friend auto operator<=>(const IdWords&, const IdWords&) = default;
};

std::uint64_t big_endian_word(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return std::endian::native == std::endian::little ? std::byteswap(word) : word;
}

IdWords id_words(const MessageId& id) {
    return {big_endian_word(id.bytes.data()), big_endian_word(id.bytes.data() + 8)};
}

// A record's id and where it stands in the order the listing gave: sorting these moves 24 bytes
// at a time instead of whole records, and ties keep the listing's order.
struct SortKey {
    IdWords id;
    std::size_t position;

    friend auto operator<=>(const SortKey&, const SortKey&) = default;
};

// The records in ascending file id order, equal ids in the order they were heard; `keys` holds
// each record's id words and position, taken while the records were gathered. The records are
// put in place cycle by cycle, each moved once, without a second list.
std::vector<HeardMessage> in_id_order(std::vector<HeardMessage> heard, std::vector<SortKey> keys) {
    std::ranges::sort(keys);
    for (std::size_t start = 0; start < keys.size(); ++start) {
        if (keys[start].position == start) continue;
        HeardMessage first = std::move(heard[start]);
        std::size_t to = start;
        // Place `to` takes the record from keys[to].position, which then marks it as placed.
        for (std::size_t from = keys[to].position; from != start; from = keys[to].position) {
            heard[to] = std::move(heard[from]);
            keys[to].position = to;
            to = from;
        }
        heard[to] = std::move(first);
        keys[to].position = to;
    }
    return heard;
}

}  // namespace

asio::awaitable<std::expected<std::vector<HeardMessage>, MireloError>> hear(const storage::Operator& op,
                                                                            std::string_view speaker,
                                                                            std::optional<MessageId> after) {
    if (speaker.empty()) co_return std::unexpected(MireloError::empty_speaker());

    storage::Result<storage::Listing> listed = co_await op.list("");
    if (!listed) {
        if (listed.error().kind() == storage::ErrorKind::NotFound) co_return std::vector<HeardMessage>{};
        co_return std::unexpected(MireloError(std::move(listed.error())));
    }

    std::vector<HeardMessage> heard;
    std::vector<SortKey> keys;
    const std::optional<IdWords> bound = after ? std::optional(id_words(*after)) : std::nullopt;
    // One read at a time, each awaited before the next entry is looked at; the bound is
    // tested on the name so that filtered entries are never opened. Each content is dropped
    // once parsed, and its storage serves the next read.
    std::string buffer;
    for (const storage::Entry& entry : *listed) {
        const std::optional<MessageId> file_id = message_id_from_path(entry.path);
        if (!file_id || (bound && id_words(*file_id) <= *bound)) continue;

        // A file larger than any record is no record, like any other content that is not one.
        storage::Result<std::optional<std::string>> content =
            co_await op.read_within(entry.path, k_max_record_size, std::move(buffer));
        if (!content) {
            if (vanished_or_directory(content.error())) continue;
            co_return std::unexpected(MireloError(std::move(content.error())));
        }
        if (!*content) continue;
        // A file still being written reads as empty or truncated and fails here; it is heard
        // on a later call.
        std::expected<Message, JsonError> record = read_message_json(**content);
        buffer = std::move(**content);
        buffer.clear();
        if (!record || !valid_for_file(*record, *file_id, entry.path) || record->speaker == speaker) continue;
        // The lists grow with what is heard, not with the listing: most of a room may lie
        // before the bound or be the listener's own.
        keys.push_back({id_words(*file_id), heard.size()});
        heard.push_back({.record = std::move(*record), .file_id = *file_id});
    }
    co_return in_id_order(std::move(heard), std::move(keys));
}

}  // namespace mirelo
