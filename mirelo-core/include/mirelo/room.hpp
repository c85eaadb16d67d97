// Opening a room, and the two operations on it: say appends one message, hear gathers what
// the other speakers said.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <mirelo/error.hpp>
#include <mirelo/message.hpp>
#include <mirelo/storage/operator.hpp>

namespace mirelo {

// A plain text opens a local directory (created with its parents); a text holding "://" is a
// URI opened through the service registry. Only ever fails with Storage. Never suspends.
std::expected<storage::Operator, MireloError> build_room_operator(std::string_view room);

// Stores one new message file and returns its record; EmptySpeaker, UnsafeSpeaker, Json or
// Storage (of kind Unsupported, before anything is written, for a record above k_max_record_size).
asio::awaitable<std::expected<Message, MireloError>> say(const storage::Operator& op,
                                                         std::string_view speaker, std::string body);

// The records of every other speaker, in id order, only those after `after` when given; a file
// above k_max_record_size is skipped unread. EmptySpeaker or Storage.
asio::awaitable<std::expected<std::vector<HeardMessage>, MireloError>> hear(const storage::Operator& op,
                                                                            std::string_view speaker,
                                                                            std::optional<MessageId> after);

}  // namespace mirelo
