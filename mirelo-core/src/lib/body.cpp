/*
 * Turns the message-body options of a command line into an ordered list of body sources, and joins
 * the text each source gave into one body. parse_message_body_inputs gathers positional words
 * first, then body values, then file paths, then the stdin flag. It rejects an empty list and more
 * than one stdin source. join_message_body later puts the chunks together, in that same order.
 */
#include <mirelo/body.hpp>

#include <algorithm>

namespace mirelo {

MessageBodyInput parse_message_body_value(std::string_view value) {
    // Both "-" and "@-" name standard input, so a body value can also claim stdin and counts in
    // the single-stdin check below.
    if (value == "-" || value == "@-") return {MessageBodyInput::Stdin{}};
    // Any other '@' prefix is a file path: "@notes.txt" gives "notes.txt", and a bare "@" gives an
    // empty path.
    if (value.starts_with('@')) return {MessageBodyInput::File{std::string(value.substr(1))}};
    return {MessageBodyInput::Text{std::string(value)}};
}

std::expected<std::vector<MessageBodyInput>, MireloError> parse_message_body_inputs(
    std::span<const std::string> message, std::span<const std::string> bodies,
    std::span<const std::string> files, bool stdin) {
    std::vector<MessageBodyInput> inputs;
    inputs.reserve((message.empty() ? 0 : 1) + bodies.size() + files.size() + (stdin ? 1 : 0));
    if (!message.empty()) {
        // Positional words are joined by single spaces into one text: ["hi", "there"] gives "hi
        // there".
        std::string words = message.front();
        for (const auto& word : message.subspan(1)) words.append(" ").append(word);
        inputs.push_back({MessageBodyInput::Text{std::move(words)}});
    }
    for (const auto& value : bodies) inputs.push_back(parse_message_body_value(value));
    for (const auto& path : files) inputs.push_back({MessageBodyInput::File{path}});
    if (stdin) inputs.push_back({MessageBodyInput::Stdin{}});

    if (inputs.empty()) return std::unexpected(MireloError::missing_message_body());
    // Counting after gathering catches stdin named twice in any mix, such as a body value "-"
    // together with the stdin flag.
    const auto stdins = std::ranges::count_if(inputs, [](const MessageBodyInput& input) {
        return std::holds_alternative<MessageBodyInput::Stdin>(input.source);
    });
    if (stdins > 1) return std::unexpected(MireloError::duplicate_stdin_body());
    return inputs;
}

std::string join_message_body(std::vector<std::string> chunks) {
    if (chunks.empty()) return {};
    // Exact final size: one line feed per gap plus every chunk's bytes. For "a" and "bc" that is 1
    // + 3 = 4, so the appends below never reallocate.
    std::size_t size = chunks.size() - 1;
    for (const auto& chunk : chunks) size += chunk.size();
    std::string body = std::move(chunks.front());
    body.reserve(size);
    for (std::size_t i = 1; i < chunks.size(); ++i) body.append("\n").append(chunks[i]);
    return body;
}

}  // namespace mirelo
