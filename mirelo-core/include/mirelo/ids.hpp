// Message ids, speakers, message file names and time stamps: how a room names its messages.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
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

// What the id generator remembers between ids. Every field starts at zero.
struct IdGeneratorState {
    std::uint64_t last_millis_seen = 0;
    // The time last used, whose millisecond is the time field of the latest id.
    std::uint64_t used_seconds = 0;
    std::uint32_t used_nanoseconds = 0;
    // 42 bits used.
    std::uint64_t counter = 0;
};

// The version-7 id generator: one state under a lock, so that while the clock does not go
// back each id orders after the one made before it. The process shares one (process()); tests
// make their own with an injected clock and random source.
class IdGenerator {
public:
    // The current instant; called once per id.
    using Clock = std::function<Instant()>;
    // Fills the buffer with fresh random bytes; false when no randomness can be had. May be
    // called from several threads at once.
    using RandomSource = std::function<bool(std::span<std::uint8_t> buffer)>;

    // Defaults: now() and the operating system's random source (getrandom).
    IdGenerator();
    // `start` lets a test begin where a long-running process would be (a counter near its
    // limit); a fresh generator starts from zero.
    IdGenerator(Clock clock, RandomSource random, IdGeneratorState start = {});
    ~IdGenerator();
    IdGenerator(const IdGenerator&) = delete;
    IdGenerator& operator=(const IdGenerator&) = delete;

    // A new id. Ends in an internal failure (panic) for a clock before 1970 or a failing
    // random source: no id is better than a wrong one.
    MessageId next();

    // The generator every `say` of this process uses, made on first use.
    static IdGenerator& process();

private:
    struct State;
    Clock m_clock;
    RandomSource m_random;
    // Behind a pointer so the header needs no <mutex>.
    std::unique_ptr<State> m_state;
};

// A new id from the process-wide generator.
MessageId new_message_id();

}  // namespace mirelo
