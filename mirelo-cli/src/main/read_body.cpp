#include "read_body.hpp"

#include <type_traits>
#include <variant>
#include <vector>

#include <mirelo/message.hpp>

#include "io/input.hpp"

namespace mirelo::cli {

namespace {

// The chunk of one source, refused once it holds more than `max_size` bytes.
asio::awaitable<std::expected<std::string, IoError>> read_source(const MessageBodyInput& input,
                                                                 std::size_t max_size) {
    if (const auto* text = std::get_if<MessageBodyInput::Text>(&input.source)) {
        if (text->text.size() > max_size) co_return std::unexpected(IoError::body_too_large());
        co_return text->text;
    }
    if (const auto* file = std::get_if<MessageBodyInput::File>(&input.source)) {
        co_return co_await read_file_text(file->path, max_size);
    }
    co_return co_await read_stdin_text(max_size);
}

}  // namespace

asio::awaitable<std::expected<std::string, GenericError>> read_body(
    std::span<const MessageBodyInput> inputs) {
    std::vector<std::string> chunks;
    chunks.reserve(inputs.size());
    // The body's bytes so far, the line feeds that join the chunks included. A record is never
    // shorter than its body, so a body above the record limit could never be stored: reading
    // stops as soon as the sources together pass it, whatever they would go on to give.
    std::size_t body_size = 0;
    for (const MessageBodyInput& input : inputs) {
        if (!chunks.empty()) ++body_size;
        if (body_size > k_max_record_size)
            co_return std::unexpected(GenericError::from(IoError::body_too_large()));
        auto chunk = co_await read_source(input, k_max_record_size - body_size);
        if (!chunk) co_return std::unexpected(GenericError::from(std::move(chunk.error())));
        body_size += chunk->size();
        chunks.push_back(std::move(*chunk));
    }
    co_return join_message_body(std::move(chunks));
}

}  // namespace mirelo::cli
