// The compact JSON text of a Message: fixed key order, no blanks, and the one escape form per
// character, so that a record always gives the same bytes.
#include <mirelo/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <mirelo/hex.hpp>

#include "json_scan.hpp"

namespace mirelo {

namespace {

constexpr std::string_view k_version_key = "{\"version\":";
constexpr std::string_view k_id_key = ",\"id\":";
constexpr std::string_view k_speaker_key = ",\"speaker\":";
constexpr std::string_view k_created_at_key = ",\"created_at\":";
constexpr std::string_view k_body_key = ",\"body\":";
// Bytes of a record beyond its version digits and its texts' own bytes: keys, punctuation, quotes.
constexpr std::size_t k_fixed_bytes = k_version_key.size() + k_id_key.size() + k_speaker_key.size() +
                                      k_created_at_key.size() + k_body_key.size() + 1 + 4 * 2;

// How each byte that needs an escape is written; length 0 for every byte copied as it is.
struct Escape {
    std::uint8_t length;
    char text[8];
};

constexpr std::array<Escape, 256> k_escapes = [] {
    std::array<Escape, 256> escapes{};
    for (std::size_t c = 0; c < 0x20; ++c) {
        escapes[c] = Escape{6, {'\\', 'u', '0', '0', k_hex_lower[c >> 4], k_hex_lower[c & 0xf], 0, 0}};
    }
    const auto short_escape = [&escapes](unsigned char c, char letter) {
        escapes[c] = Escape{2, {'\\', letter, 0, 0, 0, 0, 0, 0}};
    };
    short_escape('"', '"');
    short_escape('\\', '\\');
    short_escape('\b', 'b');
    short_escape('\t', 't');
    short_escape('\n', 'n');
    short_escape('\f', 'f');
    short_escape('\r', 'r');
    return escapes;
}();

// Appends `text` as a JSON string. Bytes go straight into `out`'s storage, whose length grows
// only as far as the text needs: a buffer reserved at the record's counted size is never
// outgrown, and the length asked for stays near the text, because the string writes its
// terminator there (a length far beyond it, twice a long buffer's, touches a page each time and
// would make nearly the whole capacity of a long JSON-lines text resident). Capacity grows
// geometrically by itself. A byte that needs an escape is handled before any search, so dense
// escapes cost no scan each.
void write_string(std::string_view text, std::string& out) {
    constexpr std::ptrdiff_t k_escape_room = sizeof(Escape::text);
    const char* p = text.data();
    const char* const end = p + text.size();
    char* dst = out.data() + out.size();
    char* room_end = dst;
    // Room for `bytes` from the cursor on: what the rest of the text takes when no further byte
    // needs an escape. Within the capacity it takes some more, so that dense escapes do not each
    // come back here; past it, exactly that, so that it never asks beyond the record's size.
    const auto make_room = [&](std::ptrdiff_t bytes) {
        constexpr std::size_t k_ahead = 64;
        const auto used = static_cast<std::size_t>(dst - out.data());
        const std::size_t needed = used + static_cast<std::size_t>(bytes);
        const std::size_t capacity = out.capacity();
        out.resize_and_overwrite(needed <= capacity ? std::min(capacity, needed + k_ahead) : needed,
                                 [](char*, std::size_t size) { return size; });
        dst = out.data() + used;
        room_end = out.data() + out.size();
    };
    make_room(2 + (end - p));
    *dst++ = '"';
    while (p != end) {
        const Escape& escape = k_escapes[static_cast<unsigned char>(*p)];
        if (escape.length != 0) {
            // A whole table entry is one fixed-size copy; where the room is too short for it,
            // the escape, the rest of the text and the closing quote are made room for, and an
            // exact room near its end takes only the escape's own bytes.
            if (room_end - dst >= k_escape_room) [[likely]] {
                std::memcpy(dst, escape.text, sizeof escape.text);
            } else {
                make_room(escape.length + (end - p));
                std::memcpy(dst, escape.text,
                            room_end - dst >= k_escape_room ? sizeof escape.text : escape.length);
            }
            dst += escape.length;
            ++p;
            continue;
        }
        const char* run_end = json_scan::find_special<false>(p + 1, end);
        const auto run = run_end - p;
        if (room_end - dst <= run) make_room(end - p + 1);
        std::memcpy(dst, p, static_cast<std::size_t>(run));
        dst += run;
        p = run_end;
    }
    if (room_end == dst) make_room(1);
    *dst++ = '"';
    out.resize(static_cast<std::size_t>(dst - out.data()));
}

// The bytes `text` takes between the quotes of its JSON string.
std::size_t escaped_size(std::string_view text) {
    std::size_t size = text.size();
    const char* const end = text.data() + text.size();
    for (const char* p = json_scan::find_special<false>(text.data(), end); p != end;
         p = json_scan::find_special<false>(p + 1, end)) {
        size += k_escapes[static_cast<unsigned char>(*p)].length - std::size_t{1};
    }
    return size;
}

std::size_t version_digits(std::uint8_t version) { return version >= 100 ? 3 : version >= 10 ? 2 : 1; }

}  // namespace

std::size_t message_json_size(const Message& message) {
    return k_fixed_bytes + version_digits(message.version) + escaped_size(message.id) +
           escaped_size(message.speaker) + escaped_size(message.created_at) + escaped_size(message.body);
}

std::expected<void, JsonError> write_message_json(const Message& message, std::string& out) {
    // Room for the record when no character needs an escape, which is the common case.
    out.reserve(out.size() + k_fixed_bytes + version_digits(message.version) + message.id.size() +
                message.speaker.size() + message.created_at.size() + message.body.size());
    out.append(k_version_key);
    char digits[3];
    const auto written = std::to_chars(digits, digits + sizeof digits, message.version);
    out.append(digits, written.ptr);
    out.append(k_id_key);
    write_string(message.id, out);
    out.append(k_speaker_key);
    write_string(message.speaker, out);
    out.append(k_created_at_key);
    write_string(message.created_at, out);
    out.append(k_body_key);
    write_string(message.body, out);
    out.push_back('}');
    return {};
}

std::expected<std::string, JsonError> message_to_json(const Message& message) {
    std::string out;
    out.reserve(128);
    if (auto written = write_message_json(message, out); !written)
        return std::unexpected(std::move(written.error()));
    return out;
}

}  // namespace mirelo
