// The compact JSON text of a Message (the whole content of a message file and each printed
// line), its strict reader, and the JSON-lines rendering of heard messages.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <mirelo/error.hpp>
#include <mirelo/message.hpp>

namespace mirelo {

// A failure of the JSON reader or writer: what was wrong, at which line and column (from 1).
class JsonError final : public ChainedError {
public:
    JsonError(std::string what, std::size_t line, std::size_t column)
        : m_what(std::move(what)), m_line(line), m_column(column) {}

    const std::string& what() const { return m_what; }
    std::size_t line() const { return m_line; }
    std::size_t column() const { return m_column; }

    // "{what} at line {line} column {column}"
    std::string text() const override;
    std::string debug() const override;

private:
    std::string m_what;
    std::size_t m_line;
    std::size_t m_column;
};

// Appends the compact JSON text of `message` to `out`. Never fails for any Message; the
// result type keeps callers' failure paths honest.
std::expected<void, JsonError> write_message_json(const Message& message, std::string& out);
// The length of the compact JSON text of `message`, counted without writing it: a record can be
// refused for its size before its text takes any memory.
std::size_t message_json_size(const Message& message);
// The compact JSON text of `message` in a new buffer.
std::expected<std::string, JsonError> message_to_json(const Message& message);

// Reads one Message (object or array form) from the whole input; trailing whitespace only.
std::expected<Message, JsonError> read_message_json(std::string_view input);

// Each record's JSON text followed by "\n", in the order given; all or nothing (Json on failure).
std::expected<std::string, MireloError> to_jsonl(std::span<const HeardMessage> messages);

}  // namespace mirelo
