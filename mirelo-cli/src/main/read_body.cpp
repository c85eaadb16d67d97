#include "read_body.hpp"

#include <type_traits>
#include <variant>
#include <vector>

#include "io/input.hpp"

namespace mirelo::cli {

namespace {

asio::awaitable<std::expected<std::string, IoError>> read_source(const MessageBodyInput& input) {
    if (const auto* text = std::get_if<MessageBodyInput::Text>(&input.source)) co_return text->text;
    if (const auto* file = std::get_if<MessageBodyInput::File>(&input.source)) {
        co_return co_await read_file_text(file->path);
    }
    co_return co_await read_stdin_text();
}

}  // namespace

asio::awaitable<std::expected<std::string, GenericError>> read_body(
    std::span<const MessageBodyInput> inputs) {
    std::vector<std::string> chunks;
    chunks.reserve(inputs.size());
    for (const MessageBodyInput& input : inputs) {
        auto chunk = co_await read_source(input);
        if (!chunk) co_return std::unexpected(GenericError::from(std::move(chunk.error())));
        chunks.push_back(std::move(*chunk));
    }
    co_return join_message_body(std::move(chunks));
}

}  // namespace mirelo::cli
