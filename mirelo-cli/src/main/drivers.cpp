#include "drivers.hpp"

#include <malloc.h>

#include <optional>
#include <string>
#include <utility>

#include <mirelo/body.hpp>
#include <mirelo/ids.hpp>
#include <mirelo/json.hpp>
#include <mirelo/room.hpp>

#include "io/output.hpp"
#include "read_body.hpp"

namespace mirelo::cli {

namespace {

template <class E>
std::unexpected<GenericError> fail(E error) {
    return std::unexpected(GenericError::from(std::move(error)));
}

// Writes the command's whole output, then flushes; nothing is written for an empty text.
asio::awaitable<TaskResult> print(const std::string& text) {
    if (!text.empty()) {
        auto written = co_await write_stdout(text);
        if (!written) co_return fail(std::move(written.error()));
    }
    auto flushed = co_await flush_stdout();
    if (!flushed) co_return fail(std::move(flushed.error()));
    co_return TaskResult{};
}

}  // namespace

asio::awaitable<TaskResult> run_say(const SayArgs& args) {
    auto inputs = parse_message_body_inputs(args.message, args.body, args.file, args.stdin);
    if (!inputs) co_return fail(std::move(inputs.error()));
    auto body = co_await read_body(*inputs);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto room = build_room_operator(args.room_path);
    if (!room) co_return fail(std::move(room.error()));
    auto message = co_await say(*room, args.speaker, std::move(*body));
    if (!message) co_return fail(std::move(message.error()));
    // Rendered afresh from the returned record: the same bytes as the stored file.
    auto line = message_to_json(*message);
    if (!line) co_return fail(std::move(line.error()));
    line->push_back('\n');
    co_return co_await print(*line);
}

asio::awaitable<TaskResult> run_hear(const HearArgs& args) {
    std::optional<MessageId> after;
    if (args.after) {
        auto id = parse_after(*args.after);
        if (!id) co_return fail(std::move(id.error()));
        after = *id;
    }
    auto room = build_room_operator(args.room_path);
    if (!room) co_return fail(std::move(room.error()));
    auto heard = co_await hear(*room, args.speaker, after);
    if (!heard) co_return fail(std::move(heard.error()));
    // The room's listing, gone with hear's return, leaves its pages resident in the process's
    // one malloc arena; the text rendered next would take fresh ones. Handing the free pages
    // back keeps the peak near records plus text.
    malloc_trim(0);
    auto lines = to_jsonl(*heard);
    if (!lines) co_return fail(std::move(lines.error()));
    co_return co_await print(*lines);
}

}  // namespace mirelo::cli
