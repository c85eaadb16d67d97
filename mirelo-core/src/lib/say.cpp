#include <mirelo/room.hpp>

#include <mirelo/ids.hpp>
#include <mirelo/json.hpp>

namespace mirelo {

namespace {

// No room takes a record that hear would skip: refused as the handle refuses a write it
// cannot make, before the service is asked.
storage::StorageError too_large(std::size_t size) {
    return storage::StorageError(storage::ErrorKind::Unsupported,
                                 "record of " + std::to_string(size) + " bytes is larger than the limit of " +
                                     std::to_string(k_max_record_size >> 20) + " MiB");
}

}  // namespace

asio::awaitable<std::expected<Message, MireloError>> say(const storage::Operator& op,
                                                         std::string_view speaker, std::string body) {
    std::expected<std::string, MireloError> safe_speaker = sanitize_speaker(speaker);
    if (!safe_speaker) co_return std::unexpected(std::move(safe_speaker.error()));

    std::string id = id_text(new_message_id());
    // A reading of its own, after the id: created_at is never derived from the id's time.
    std::string created_at = timestamp_text(now());
    std::string name = message_file_name(id, *safe_speaker);
    Message message{.version = 1,
                    .id = std::move(id),
                    .speaker = std::string(speaker),
                    .created_at = std::move(created_at),
                    .body = std::move(body)};

    // Counted before it is written: escapes can make the text of a body near the limit six
    // times its size, memory a refused record should never take.
    const std::size_t size = message_json_size(message);
    if (size > k_max_record_size)
        co_return std::unexpected(MireloError(op.refuse_write(name, too_large(size))));
    // The count serves again: the text is written into one allocation of its exact size.
    std::string content;
    content.reserve(size);
    if (auto written = write_message_json(message, content); !written) {
        co_return std::unexpected(MireloError(std::move(written.error())));
    }
    // The name carries a fresh id, so a taken name is another writer's message: fail rather
    // than retry under a second id.
    storage::Result<void> stored = co_await op.write_if_absent(name, std::move(content));
    if (!stored) co_return std::unexpected(MireloError(std::move(stored.error())));
    co_return message;
}

}  // namespace mirelo
