// The steps that read JSON strings: plain runs found several bytes at a time, non-ASCII
// characters checked as UTF-8 where they stand, escapes decoded.
#include "json_string.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include <mirelo/hex.hpp>

#include "json_scan.hpp"
#include "utf8_sequence.hpp"

namespace mirelo {

namespace {

// A hexadecimal digit's value, or all bits set, so that four digits shifted into one number
// come out above 0xFFFF when any of them is not a digit.
constexpr std::array<std::uint32_t, 256> k_hex_values = [] {
    std::array<std::uint32_t, 256> values{};
    for (std::size_t c = 0; c < values.size(); ++c) {
        const int digit = hex_digit_value(static_cast<char>(c));
        values[c] = digit < 0 ? 0xffffffff : static_cast<std::uint32_t>(digit);
    }
    return values;
}();

constexpr std::uint32_t hex_value(char c) { return k_hex_values[static_cast<unsigned char>(c)]; }

// What each short escape (backslash and one character) stands for; 0 for every other character.
constexpr std::array<char, 256> k_short_escapes = [] {
    std::array<char, 256> escapes{};
    escapes['"'] = '"';
    escapes['\\'] = '\\';
    escapes['/'] = '/';
    escapes['b'] = '\b';
    escapes['f'] = '\f';
    escapes['n'] = '\n';
    escapes['r'] = '\r';
    escapes['t'] = '\t';
    return escapes;
}();

// Writes the UTF-8 bytes of `cp` at `dst` and returns the end of what it wrote (1 to 4 bytes).
char* encode_utf8(std::uint32_t cp, char* dst) {
    const auto byte = [](std::uint32_t v) { return static_cast<char>(v); };
    if (cp < 0x80) {
        *dst++ = byte(cp);
    } else if (cp < 0x800) {
        *dst++ = byte(0xc0 | (cp >> 6));
        *dst++ = byte(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        *dst++ = byte(0xe0 | (cp >> 12));
        *dst++ = byte(0x80 | ((cp >> 6) & 0x3f));
        *dst++ = byte(0x80 | (cp & 0x3f));
    } else {
        *dst++ = byte(0xf0 | (cp >> 18));
        *dst++ = byte(0x80 | ((cp >> 12) & 0x3f));
        *dst++ = byte(0x80 | ((cp >> 6) & 0x3f));
        *dst++ = byte(0x80 | (cp & 0x3f));
    }
    return dst;
}

}  // namespace

JsonStringReader::JsonStringReader(std::string_view input)
    : m_begin(input.data()), m_p(input.data()), m_end(input.data() + input.size()) {}

std::optional<std::string_view> JsonStringReader::read_string_text() {
    const char* const start = m_p;
    const char* p = start;
    while (true) {
        p = json_scan::find_special<true>(p, m_end);
        // Non-ASCII characters are checked where they stand, several in a row without a search.
        while (p != m_end && static_cast<unsigned char>(*p) >= 0x80) {
            const std::ptrdiff_t length = utf8_sequence_length(p, m_end);
            if (length == 0) return nothing(fail(p, "invalid UTF-8 in string"));
            p += length;
        }
        if (p == m_end) return nothing(fail(p, "EOF while parsing a string"));
        if (*p == '"') {
            m_p = p + 1;
            return std::string_view(start, static_cast<std::size_t>(p - start));
        }
        if (*p == '\\') break;
        if (static_cast<unsigned char>(*p) < 0x20) return nothing(fail_control(p));
    }
    m_scratch.assign(start, p);
    m_p = p;
    if (!decode_string(m_scratch)) return std::nullopt;
    return std::string_view(m_scratch);
}

namespace {

// The most bytes a step of the decoder writes without asking for room: one character of four
// UTF-8 bytes, as a non-ASCII character or a \u escape gives. The steps that write more, a plain
// run or several short escapes, ask before each byte beyond their first.
constexpr std::ptrdiff_t k_slack = 4;

// Where a string is decoded to: straight into the storage of the string it is appended to,
// ahead of its length, which is set once the string ends; that room is never filled with zeros
// first. A debug build checks every write against the room.
class DecodeBuffer {
public:
    // Decoded text never outgrows the input it came from, so `input_left`, the bytes from the
    // cursor to the input's end, bounds every growth.
    DecodeBuffer(std::string& out, std::size_t input_left)
        : m_out(out),
          m_limit(out.size() + input_left + k_slack),
          m_dst(out.data() + out.size()),
          m_room_end(m_dst) {}

    // The rule the steps rely on: k_slack bytes of room or more, called before each step.
    void make_room() {
        constexpr std::size_t k_first_room = 256;  // a typical record's texts without growing
        if (room() >= k_slack) return;
        const auto used = static_cast<std::size_t>(m_dst - m_out.data());
        const std::size_t length = std::min(
            m_limit, std::max({m_out.capacity(), 2 * used, used + std::size_t{k_slack}, k_first_room}));
        m_out.resize_and_overwrite(length, [](char*, std::size_t size) { return size; });
        m_dst = m_out.data() + used;
        m_room_end = m_out.data() + m_out.size();
    }

    std::ptrdiff_t room() const { return m_room_end - m_dst; }

    void put(char c) {
        assert(room() >= 1);
        *m_dst++ = c;
    }

    template <std::ptrdiff_t Length>
    void put(const char* bytes) {
        assert(room() >= Length);
        std::memcpy(m_dst, bytes, Length);
        m_dst += Length;
    }

    void put(const char* bytes, std::ptrdiff_t length) {
        assert(room() >= length);
        std::memcpy(m_dst, bytes, static_cast<std::size_t>(length));
        m_dst += length;
    }

    // The character `cp` in UTF-8, one to four bytes.
    void put_character(std::uint32_t cp) {
        assert(room() >= 4);
        m_dst = encode_utf8(cp, m_dst);
    }

    // Ends the text where the cursor stands.
    void finish() { m_out.resize(static_cast<std::size_t>(m_dst - m_out.data())); }

private:
    std::string& m_out;
    const std::size_t m_limit;
    char* m_dst;
    char* m_room_end;
};

// The UTF-8 sequence of `Length` bytes at p, copied when it is well formed: its length, or 0.
template <std::ptrdiff_t Length>
std::ptrdiff_t copy_sequence(const char* p, const char* end, DecodeBuffer& text) {
    if (!is_utf8_sequence<Length>(p, end)) return 0;
    text.put<Length>(p);
    return Length;
}

// The non-ASCII character at p, checked as UTF-8 and copied: its length, or 0 when its bytes are
// not one well-formed character and nothing is copied. The length is taken from the lead byte by
// branches, not looked up, so that the next step need not wait for the check of this one.
std::ptrdiff_t copy_character(const char* p, const char* end, DecodeBuffer& text) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0xe0) return copy_sequence<2>(p, end, text);
    if (c < 0xf0) return copy_sequence<3>(p, end, text);
    return copy_sequence<4>(p, end, text);
}

// The short escape at p, whose second byte is known to be one, and those right after it, with
// fewer checks each; returns the input after the last.
const char* copy_short_escapes(const char* p, const char* end, DecodeBuffer& text) {
    do {
        text.put(k_short_escapes[static_cast<unsigned char>(p[1])]);
        p += 2;
    } while (end - p >= 2 && p[0] == '\\' && k_short_escapes[static_cast<unsigned char>(p[1])] != 0 &&
             text.room() >= 1);
    return p;
}

// The plain run that starts with the plain byte at p, up to the next special byte, the end of
// the input or the end of the room; returns the input after what it copied. Between escapes
// and non-ASCII characters runs are mostly short, and are copied a byte at a time; a longer run
// is then found by the search and copied whole. A word-at-a-time copy in its place was slower
// on both and no faster on a typical record (bench/message_json_bench.cpp, fastest of 60 runs
// each: 48 against 67 us on escaped_64k, 1.25 against 1.45 us on lines_4k, 192 against 185 ns
// on typical, within its noise).
const char* copy_plain_run(const char* p, const char* end, DecodeBuffer& text) {
    constexpr int k_short_run = 8;
    text.put(*p++);
    for (int i = 0; i < k_short_run; ++i) {
        if (p == end || text.room() == 0 || json_scan::is_special<true>(static_cast<unsigned char>(*p))) {
            return p;
        }
        text.put(*p++);
    }
    const std::ptrdiff_t run = std::min(json_scan::find_special<true>(p, end) - p, text.room());
    text.put(p, run);
    return p + run;
}

}  // namespace

// One step per character or run, each chosen by the byte under the cursor, so that text dense
// with escapes and non-ASCII characters moves on without waiting for a search. The cursors live
// in locals and the buffer's own object, not in members, which stores through char* could alias.
bool JsonStringReader::decode_string(std::string& out) {
    const char* p = m_p;
    const char* const end = m_end;
    DecodeBuffer text(out, static_cast<std::size_t>(end - p));
    while (true) {
        text.make_room();
        if (p == end) return fail(p, "EOF while parsing a string");
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            const std::ptrdiff_t length = copy_character(p, end, text);
            if (length == 0) return fail(p, "invalid UTF-8 in string");
            p += length;
        } else if (c == '\\') {
            if (end - p < 2) return fail(end, "EOF while parsing a string");
            if (k_short_escapes[static_cast<unsigned char>(p[1])] != 0) {
                p = copy_short_escapes(p, end, text);
            } else if (p[1] == 'u') {
                const std::int32_t cp = read_unicode_escape(p);
                if (cp < 0) return false;
                text.put_character(static_cast<std::uint32_t>(cp));
                p += cp < 0x10000 ? 6 : 12;  // one escape, or a surrogate pair
            } else {
                return fail(p, "invalid escape");
            }
        } else if (c == '"') {
            text.finish();
            m_p = p + 1;
            return true;
        } else if (c < 0x20) {
            return fail_control(p);
        } else {
            p = copy_plain_run(p, end, text);
        }
    }
}

std::int32_t JsonStringReader::read_unicode_escape(const char* at) {
    const std::int32_t high = hex4(at + 2);
    if (high < 0) return -1;
    if (high >= 0xdc00 && high <= 0xdfff) return fail(at, "lone trailing surrogate in hex escape") ? 0 : -1;
    if (high < 0xd800 || high > 0xdbff) return high;
    const char* low_at = at + 6;
    if (m_end - low_at < 2 || low_at[0] != '\\' || low_at[1] != 'u') {
        return fail(at, "lone leading surrogate in hex escape") ? 0 : -1;
    }
    const std::int32_t low = hex4(low_at + 2);
    if (low < 0) return -1;
    if (low < 0xdc00 || low > 0xdfff) return fail(low_at, "unpaired surrogate in hex escape") ? 0 : -1;
    return 0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00);
}

std::int32_t JsonStringReader::hex4(const char* digits) {
    if (m_end - digits >= 4) {
        const std::uint32_t value = (hex_value(digits[0]) << 12) | (hex_value(digits[1]) << 8) |
                                    (hex_value(digits[2]) << 4) | hex_value(digits[3]);
        if (value <= 0xffff) return static_cast<std::int32_t>(value);
    }
    for (const char* d = digits; d != digits + 4; ++d) {
        if (d == m_end) return fail(d, "EOF while parsing a string") ? 0 : -1;
        if (hex_value(*d) > 0xf)
            return fail(d, "invalid \\u escape: expected four hexadecimal digits") ? 0 : -1;
    }
    return -1;
}

bool JsonStringReader::skip_string() {
    while (true) {
        const char* p = json_scan::find_special<false>(m_p, m_end);
        if (p == m_end) return fail(p, "EOF while parsing a string");
        if (*p == '"') {
            m_p = p + 1;
            return true;
        }
        if (*p != '\\') return fail_control(p);
        if (m_end - p < 2) return fail(m_end, "EOF while parsing a string");
        m_p = p + 2;
        switch (p[1]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't': break;
            case 'u':
                if (hex4(p + 2) < 0) return false;
                m_p = p + 6;
                break;
            default: return fail(p, "invalid escape");
        }
    }
}

bool JsonStringReader::fail_control(const char* at) {
    std::string what = "control character (\\u00";
    append_hex_byte(what, static_cast<unsigned char>(*at));
    return fail(at, what + ") found while parsing a string");
}

bool JsonStringReader::fail(const char* at, std::string what) {
    if (m_failure == std::nullopt)
        m_failure = Failure{static_cast<std::size_t>(at - m_begin), std::move(what)};
    return false;
}

JsonError JsonStringReader::error() const {
    const char* at = m_begin + m_failure->offset;
    const auto line = static_cast<std::size_t>(std::count(m_begin, at, '\n')) + 1;
    const char* line_start = at;
    while (line_start != m_begin && line_start[-1] != '\n') --line_start;
    return JsonError(m_failure->what, line, static_cast<std::size_t>(at - line_start) + 1);
}

}  // namespace mirelo
