// Body sources of a message: the positional words, --body values, --file paths and --stdin,
// in a fixed order, and the joining of the chunks read from them.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <mirelo/error.hpp>

namespace mirelo {

struct MessageBodyInput {
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct File {
        std::string path;  // bytes as the operating system gave them
        friend bool operator==(const File&, const File&) = default;
    };
    struct Stdin {
        friend bool operator==(const Stdin&, const Stdin&) = default;
    };
    std::variant<Text, File, Stdin> source;

    friend bool operator==(const MessageBodyInput&, const MessageBodyInput&) = default;
};

// Classifies one --body value: "-" and "@-" read stdin, "@path" reads a file, else text.
MessageBodyInput parse_message_body_value(std::string_view value);

// The ordered sources: the words as one text, then bodies, files, stdin. MissingMessageBody
// when there is none; DuplicateStdinBody when stdin is asked for more than once.
std::expected<std::vector<MessageBodyInput>, MireloError> parse_message_body_inputs(
    std::span<const std::string> message, std::span<const std::string> bodies,
    std::span<const std::string> files, bool stdin);

// The chunks joined with "\n", unchanged.
std::string join_message_body(std::vector<std::string> chunks);

}  // namespace mirelo
