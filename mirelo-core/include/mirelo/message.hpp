// The stored and printed record of one message, and one result of hearing a room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <mirelo/message_id.hpp>

namespace mirelo {

// The most bytes a record's JSON may take, refused by say and skipped unread by hear: far above
// any message a speaker writes, and small enough that holding one never strains a run's memory.
inline constexpr std::size_t k_max_record_size = 64 * 1024 * 1024;

// Field order is the key order of the JSON object and the element order of the array form.
struct Message {
    std::uint8_t version = 0;
    std::string id;
    std::string speaker;
    std::string created_at;
    std::string body;

    friend bool operator==(const Message&, const Message&) = default;
};

// A record as read from a message file, with the id taken from the file's name (the sort key).
struct HeardMessage {
    Message record;
    MessageId file_id;
};

}  // namespace mirelo
