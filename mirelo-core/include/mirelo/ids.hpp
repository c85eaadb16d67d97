// Message ids, speakers, message file names and time stamps: how a room names its messages.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <mirelo/error.hpp>
#include <mirelo/message.hpp>
#include <mirelo/message_id.hpp>

namespace mirelo {

// An instant as whole seconds and nanoseconds since 1970-01-01T00:00:00Z.
struct Instant {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
};

// The 36-character lower-case hyphenated text of an id.
std::string id_text(const MessageId& id);
// Reads the 32-, 36-, 38- (braced) and 45-character ("urn:uuid:") forms, hex digits in either
// case; nothing else, nothing trimmed. The version is not tested.
std::optional<MessageId> parse_id(std::string_view text);

// The id of the `--after` bound; InvalidMessageId (with the text) unless it is a version-7 id.
std::expected<MessageId, MireloError> parse_after(std::string_view text);
// The path-safe speaker (A-Z a-z 0-9 _ -, at most 64 kept); EmptySpeaker or UnsafeSpeaker.
std::expected<std::string, MireloError> sanitize_speaker(std::string_view speaker);
// The id of a listed path that names a message file directly in the root, else nothing.
// Allocates nothing.
std::optional<MessageId> message_id_from_path(std::string_view path);
// True when the record is version 1 and its id text names the same version-7 id as its file.
// Allocates nothing.
bool is_valid_stored_message(const Message& message, const MessageId& file_id);
// "{id}.{speaker}.json"
std::string message_file_name(std::string_view id_text, std::string_view safe_speaker);

// The current UTC instant. Ends in an internal failure when the clock cannot be read.
Instant now();
// RFC 3339 text in UTC with 'T' and 'Z', fraction only when non-zero, trailing zeros removed.
// Ends in an internal failure for an instant before year 0000 or after year 9999.
std::string timestamp_text(Instant instant);

// The process-wide version-7 id generator.
class IdGenerator {
public:
    using Clock = Instant (*)();
    using RandomSource = bool (*)(void* buffer, std::size_t size);

    // Defaults: the system clock and the operating system's random source.
    IdGenerator();
    IdGenerator(Clock clock, RandomSource random);

    // A new id, ordering after the previous one of this generator while the clock does not
    // go back. Ends in an internal failure for a clock before 1970 or a failing random source.
    MessageId next();

    // The generator every `say` of this process uses.
    static IdGenerator& process();

private:
    struct State;
    Clock m_clock;
    RandomSource m_random;
    // State lives behind a pointer so the header needs no <mutex>.
    std::shared_ptr<State> m_state;
};

// A new id from the process-wide generator.
MessageId new_message_id();

}  // namespace mirelo
