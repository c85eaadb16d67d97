// The steps that read JSON strings: plain runs found several bytes at a time, non-ASCII
// characters checked as UTF-8 where they stand, escapes decoded.
#include "json_string.hpp"

#include <algorithm>
#include <array>
#include <bit>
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

// Each step looks at the byte under the cursor first, so that text dense with escapes and
// non-ASCII characters moves on without waiting for a search. A plain run is found eight
// bytes at a time; the classification of a word is kept, so that the next run in the same
// word needs no new load. Bytes go straight into `out`'s own storage, a plain run as one
// stored word, so the storage keeps k_slack bytes of room ahead of the cursor for that store
// and for one escape; that room is never filled with zeros first. Decoded text never outgrows
// the input it came from, which bounds every growth. The cursors live in locals, which the
// steps share as lambdas: stores through char* could alias members.
bool JsonStringReader::decode_string(std::string& out) {
    constexpr std::size_t k_slack = 16;
    constexpr std::size_t k_first_room = 256;  // a typical record's texts without growing
    const char* p = m_p;
    const char* const end = m_end;
    const std::size_t limit = out.size() + static_cast<std::size_t>(end - p) + k_slack;
    char* dst = out.data() + out.size();
    char* room_end = dst;
    // The word last classified: its bytes, its special bytes, and where it starts and ends.
    std::uint64_t word = 0;
    std::uint64_t special = 0;
    const char* word_start = p;
    const char* word_end = p;

    // k_slack bytes of room or more ahead of dst.
    const auto make_room = [&] {
        const auto used = static_cast<std::size_t>(dst - out.data());
        const std::size_t room =
            std::min(limit, std::max({out.capacity(), 2 * used, used + k_slack, k_first_room}));
        out.resize_and_overwrite(room, [](char*, std::size_t size) { return size; });
        dst = out.data() + used;
        room_end = out.data() + out.size();
    };

    // The escape at p, decoded, with the short escapes right after a short one; false once the
    // failure is recorded.
    const auto decode_escape = [&] {
        if (end - p < 2) return fail(end, "EOF while parsing a string");
        if (const char unescaped = k_short_escapes[static_cast<unsigned char>(p[1])]; unescaped != 0) {
            *dst++ = unescaped;
            p += 2;
            // Further short escapes right after it, with fewer checks each.
            while (end - p >= 2 && p[0] == '\\' && room_end - dst > 4) {
                const char next = k_short_escapes[static_cast<unsigned char>(p[1])];
                if (next == 0) break;
                *dst++ = next;
                p += 2;
            }
        } else if (p[1] == 'u') {
            const std::int32_t cp = read_unicode_escape(p);
            if (cp < 0) return false;
            dst = encode_utf8(static_cast<std::uint32_t>(cp), dst);
            if (cp < 0x10000) {
                p += 6;
            } else {
                p += 12;  // a surrogate pair
            }
        } else {
            return fail(p, "invalid escape");
        }
        return true;
    };

    // The plain run that starts with `c` at p, up to the next special byte. Its first byte is copied on
    // its own: between escapes and non-ASCII characters runs are often that short, and then no
    // word is needed.
    const auto copy_plain_run = [&](unsigned char c) {
        *dst++ = static_cast<char>(c);
        ++p;
        if (p == end || json_scan::is_special<true>(static_cast<unsigned char>(*p))) return;
        // The rest up to the next special byte or the end of the word.
        if (p >= word_end) {
            word_start = p;
            word_end = p + 8;
            if (end - p >= 8) {
                word = json_scan::load_word(p);
            } else {
                // Past the end of the input the word holds NULs, which count as special.
                char last[8] = {};
                std::memcpy(last, p, static_cast<std::size_t>(end - p));
                word = json_scan::load_word(last);
            }
            special = json_scan::special_bytes<true>(word);
        }
        const auto shift = static_cast<unsigned>(p - word_start) * 8;
        const std::uint64_t ahead = special >> shift;
        json_scan::store_word(dst, word >> shift);
        if (ahead != 0) {
            const auto plain = std::countr_zero(ahead) / 8;
            p += plain;
            dst += plain;
            return;
        }
        dst += word_end - p;
        p = word_end;
        // Whole plain words, for as long as they come.
        while (end - p >= 8 && room_end - dst >= static_cast<std::ptrdiff_t>(k_slack)) {
            word = json_scan::load_word(p);
            special = json_scan::special_bytes<true>(word);
            json_scan::store_word(dst, word);
            if (special != 0) {
                word_start = p;
                word_end = p + 8;
                const auto plain = std::countr_zero(special) / 8;
                p += plain;
                dst += plain;
                return;
            }
            p += 8;
            dst += 8;
        }
    };

    while (true) {
        if (room_end - dst < static_cast<std::ptrdiff_t>(k_slack)) make_room();
        if (p == end) return fail(p, "EOF while parsing a string");
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            // The length is taken from the lead byte by branches, not looked up, so that the
            // next step need not wait for the check of this one.
            if (c < 0xe0) {
                if (!is_utf8_sequence<2>(p, end)) return fail(p, "invalid UTF-8 in string");
                std::memcpy(dst, p, 2);
                dst += 2;
                p += 2;
            } else if (c < 0xf0) {
                if (!is_utf8_sequence<3>(p, end)) return fail(p, "invalid UTF-8 in string");
                std::memcpy(dst, p, 3);
                dst += 3;
                p += 3;
            } else {
                if (!is_utf8_sequence<4>(p, end)) return fail(p, "invalid UTF-8 in string");
                std::memcpy(dst, p, 4);
                dst += 4;
                p += 4;
            }
        } else if (c == '\\') {
            if (!decode_escape()) return false;
        } else if (c == '"') {
            out.resize(static_cast<std::size_t>(dst - out.data()));
            m_p = p + 1;
            return true;
        } else if (c < 0x20) {
            return fail_control(p);
        } else {
            copy_plain_run(c);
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
