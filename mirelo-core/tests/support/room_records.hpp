// Message files made by hand for tests of hearing a room: ids in a chosen order, records and
// their file names.
#pragma once

#include <string>

#include <mirelo/ids.hpp>
#include <mirelo/json.hpp>

#include "id_layout.hpp"

namespace mirelo::testing {

// The n-th of a row of version-7 ids, each one millisecond after the one before.
inline MessageId nth_id(std::uint64_t n) { return layout_v7(1'700'000'000'000 + n, 0x123, {1, 2, 3, 4}); }

inline Message record_of(const MessageId& id, std::string speaker, std::string body = "hello") {
    return {.version = 1,
            .id = id_text(id),
            .speaker = std::move(speaker),
            .created_at = "2023-11-14T22:13:20Z",
            .body = std::move(body)};
}

inline std::string json_of(const Message& record) { return message_to_json(record).value(); }

// The file name say would give the record: its id and its speaker reduced to the path-safe form.
inline std::string file_name_of(const Message& record) {
    return message_file_name(record.id, sanitize_speaker(record.speaker).value());
}

}  // namespace mirelo::testing
