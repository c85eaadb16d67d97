// The strict reader of a Message: one pass over the whole input, every field required, repeated
// fields refused, unknown keys skipped without recursion, and line and column in every failure.
// The string members of other small objects (json_members.hpp) are read by the same rules.
#include <mirelo/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>

#include <mirelo/hex.hpp>

#include "json_members.hpp"
#include "json_scan.hpp"

namespace mirelo {

namespace {

constexpr std::string_view k_record = "struct Message";
constexpr std::size_t k_field_count = 5;

enum class Field : unsigned { version, id, speaker, created_at, body, unknown };

constexpr std::array<std::string_view, k_field_count> k_field_names = {"version", "id", "speaker",
                                                                       "created_at", "body"};

// Keys count by their bytes after escapes are resolved, letter case included.
Field field_named(std::string_view key) {
    switch (key.size()) {
        case 2: return key == "id" ? Field::id : Field::unknown;
        case 4: return key == "body" ? Field::body : Field::unknown;
        case 7:
            if (key == "version") return Field::version;
            return key == "speaker" ? Field::speaker : Field::unknown;
        case 10: return key == "created_at" ? Field::created_at : Field::unknown;
        default: return Field::unknown;
    }
}

constexpr bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

// For each lead byte: the length of its UTF-8 sequence (0 when none starts with it) and the
// range its second byte must fall in (RFC 3629: no overlong form, no surrogate, nothing above
// U+10FFFF); every further byte is a continuation byte.
struct Utf8Lead {
    std::uint8_t length;
    std::uint8_t low;
    std::uint8_t high;
};

// Every field is set in the loop: g++ 12 drops default member initializers of the elements
// when it builds such a table at compile time.
constexpr std::array<Utf8Lead, 256> k_utf8_leads = [] {
    std::array<Utf8Lead, 256> leads{};
    for (std::size_t c = 0; c < leads.size(); ++c) {
        const std::uint8_t length = c >= 0xc2 && c <= 0xdf   ? 2
                                    : c >= 0xe0 && c <= 0xef ? 3
                                    : c >= 0xf0 && c <= 0xf4 ? 4
                                                             : 0;
        leads[c] = Utf8Lead{length, 0x80, 0xbf};
    }
    leads[0xe0].low = 0xa0;
    leads[0xed].high = 0x9f;
    leads[0xf0].low = 0x90;
    leads[0xf4].high = 0x8f;
    return leads;
}();

// Whether a well-formed UTF-8 sequence of `Length` bytes starts at p.
template <std::ptrdiff_t Length>
bool is_utf8_sequence(const char* p, const char* end) {
    if (end - p < Length) return false;
    const auto byte = [p](int i) { return static_cast<unsigned char>(p[i]); };
    const Utf8Lead lead = k_utf8_leads[byte(0)];
    bool valid = lead.length == Length && byte(1) >= lead.low && byte(1) <= lead.high;
    for (int i = 2; i < Length; ++i) valid = valid && (byte(i) & 0xc0) == 0x80;
    return valid;
}

// The length of the well-formed UTF-8 sequence that starts at p with a byte at or above 0x80,
// or 0 when none does.
std::ptrdiff_t utf8_sequence_length(const char* p, const char* end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0xe0) return is_utf8_sequence<2>(p, end) ? 2 : 0;
    if (c < 0xf0) return is_utf8_sequence<3>(p, end) ? 3 : 0;
    return is_utf8_sequence<4>(p, end) ? 4 : 0;
}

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

// A broken rule: the offset of the byte at which it was found, and what was wrong.
struct Failure {
    std::size_t offset;
    std::string what;
};

// The shape of a number that passed the JSON number syntax.
struct NumberShape {
    bool negative = false;
    bool integer = true;
};

// One read of one input. The steps return false once a rule is broken and leave the failure in
// m_failure; a flag keeps the hot path free of error values that are almost never made.
class MessageReader {
public:
    explicit MessageReader(std::string_view input)
        : m_begin(input.data()), m_p(input.data()), m_end(input.data() + input.size()) {}

    std::expected<Message, JsonError> read() {
        Message message;
        if (read_record(message)) return message;
        return std::unexpected(to_error(*m_failure));
    }

    std::expected<JsonStringMembers, JsonError> read_string_members() {
        JsonStringMembers members;
        if (read_flat_object(members)) return members;
        return std::unexpected(to_error(*m_failure));
    }

private:
    bool read_record(Message& message) {
        skip_whitespace();
        if (m_p == m_end) return fail(m_p, "EOF while parsing a value");
        bool read = false;
        if (*m_p == '{') {
            read = read_object(message);
        } else if (*m_p == '[') {
            read = read_array(message);
        } else {
            return fail_type(m_p, k_record);
        }
        if (!read) return false;
        skip_whitespace();
        if (m_p != m_end) return fail(m_p, "trailing characters");
        return true;
    }

    bool read_object(Message& message) {
        unsigned seen = 0;
        if (!read_members([&] { return read_member(message, seen); })) return false;
        const char* close = m_p - 1;
        for (std::size_t i = 0; i < k_field_count; ++i) {
            if ((seen & (1u << i)) == 0)
                return fail(close, "missing field `" + std::string(k_field_names[i]) + "`");
        }
        return true;
    }

    // An object's members, each read by `read_member` from its key's opening quote, and the
    // closing brace; m_p is at the opening brace.
    template <class ReadMember>
    bool read_members(ReadMember read_member) {
        ++m_p;
        skip_whitespace();
        if (m_p == m_end) return fail(m_p, "EOF while parsing an object");
        if (*m_p != '}') {
            if (*m_p != '"') return fail(m_p, "key must be a string");
            while (true) {
                if (!read_member()) return false;
                skip_whitespace();
                if (m_p == m_end) return fail(m_p, "EOF while parsing an object");
                if (*m_p == '}') break;
                if (*m_p != ',') return fail(m_p, "expected ',' or '}'");
                ++m_p;
                skip_whitespace();
                if (m_p == m_end) return fail(m_p, "EOF while parsing an object");
                if (*m_p == '}') return fail(m_p, "trailing comma");
                if (*m_p != '"') return fail(m_p, "key must be a string");
            }
        }
        ++m_p;
        return true;
    }

    // One "key": value member; m_p is at the key's opening quote.
    bool read_member(Message& message, unsigned& seen) {
        const char* key_start = m_p++;
        const std::optional<std::string_view> key = read_string_text();
        if (!key) return false;
        const Field field = field_named(*key);
        const unsigned bit = 1u << static_cast<unsigned>(field);
        if (field != Field::unknown && (seen & bit) != 0) {
            return fail(key_start, "duplicate field `" + std::string(*key) + "`");
        }
        if (!read_colon()) return false;
        if (field == Field::unknown) return skip_value();
        seen |= bit;
        return read_field(field, message);
    }

    // One object of any members; those with string values are kept. A repeated key fails
    // whatever its values, so that no answer can say two things at once.
    bool read_flat_object(JsonStringMembers& members) {
        std::set<std::string, std::less<>> keys;
        skip_whitespace();
        if (m_p == m_end) return fail(m_p, "EOF while parsing a value");
        if (*m_p != '{') return fail(m_p, "expected an object");
        const bool read = read_members([&] {
            const char* key_start = m_p++;
            std::string key;
            if (!read_string(key)) return false;
            if (!keys.insert(key).second) return fail(key_start, "duplicate field `" + key + "`");
            if (!read_colon()) return false;
            if (m_p == m_end || *m_p != '"') return skip_value();
            ++m_p;
            std::string value;
            if (!read_string(value)) return false;
            members.emplace(std::move(key), std::move(value));
            return true;
        });
        if (!read) return false;
        skip_whitespace();
        if (m_p != m_end) return fail(m_p, "trailing characters");
        return true;
    }

    bool read_array(Message& message) {
        ++m_p;
        for (std::size_t i = 0; i < k_field_count; ++i) {
            skip_whitespace();
            if (m_p == m_end) return fail(m_p, "EOF while parsing a list");
            if (i > 0) {
                if (*m_p == ',') {
                    ++m_p;
                    skip_whitespace();
                    if (m_p == m_end) return fail(m_p, "EOF while parsing a list");
                    if (*m_p == ']') return fail(m_p, "trailing comma");
                } else if (*m_p != ']') {
                    return fail(m_p, "expected ',' or ']'");
                }
            }
            if (*m_p == ']') {
                return fail(m_p, "invalid length " + std::to_string(i) + ", expected " +
                                     std::string(k_record) + " with 5 elements");
            }
            if (!read_field(static_cast<Field>(i), message)) return false;
        }
        skip_whitespace();
        if (m_p == m_end) return fail(m_p, "EOF while parsing a list");
        if (*m_p != ']') return fail(m_p, "expected ']' after the 5 elements of " + std::string(k_record));
        ++m_p;
        return true;
    }

    // The value of a known field by its type rule; m_p is at the value's first byte or the end.
    bool read_field(Field field, Message& message) {
        if (m_p == m_end) return fail(m_p, "EOF while parsing a value");
        switch (field) {
            case Field::version: return read_version(message.version);
            case Field::id: return read_text(message.id);
            case Field::speaker: return read_text(message.speaker);
            case Field::created_at: return read_text(message.created_at);
            case Field::body: return read_text(message.body);
            case Field::unknown: break;
        }
        return skip_value();
    }

    bool read_version(std::uint8_t& version) {
        const char* start = m_p;
        if (*m_p != '-' && !is_digit(*m_p)) return fail_type(start, "u8");
        NumberShape shape;
        if (!scan_number(shape)) return false;
        const std::string_view text(start, static_cast<std::size_t>(m_p - start));
        if (!shape.integer)
            return fail(start, "invalid type: floating point `" + std::string(text) + "`, expected u8");
        unsigned value = 256;
        if (!shape.negative && text.size() <= 3) {
            value = 0;
            for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255)
            return fail(start, "invalid value: integer `" + std::string(text) + "`, expected u8");
        version = static_cast<std::uint8_t>(value);
        return true;
    }

    // A text field, copied once at its exact size; a large text decoded in the scratch buffer
    // takes that buffer over instead.
    bool read_text(std::string& text) {
        constexpr std::size_t k_large = 4096;
        if (*m_p != '"') return fail_type(m_p, "a string");
        ++m_p;
        const std::optional<std::string_view> value = read_string_text();
        if (!value) return false;
        if (value->data() == m_scratch.data() && m_scratch.size() >= k_large) {
            text = std::move(m_scratch);
            m_scratch = std::string();
        } else {
            text.assign(*value);
        }
        return true;
    }

    // The text of the string whose opening quote m_p has just passed, up to and including its
    // closing quote; nothing once a rule is broken. Most strings hold no escape: their text is
    // the input's own bytes, checked in place and not copied. From the first escape on, the
    // string is decoded in the scratch buffer, and the view is of that buffer.
    std::optional<std::string_view> read_string_text() {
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
        if (!read_string(m_scratch)) return std::nullopt;
        return std::string_view(m_scratch);
    }

    // For the steps that return an optional: the failure is recorded already.
    static std::nullopt_t nothing(bool) { return std::nullopt; }

    // A string's characters up to and including its closing quote, escapes resolved, appended to
    // `out`; m_p is just after the opening quote, or at an escape when `out` holds what came before.
    //
    // Each step looks at the byte under the cursor first, so that text dense with escapes and
    // non-ASCII characters moves on without waiting for a search. A plain run is found eight
    // bytes at a time; the classification of a word is kept, so that the next run in the same
    // word needs no new load. Bytes go straight into `out`'s own storage, a plain run as one
    // stored word, so the storage keeps k_slack bytes of room ahead of the cursor for that store
    // and for one escape; that room is never filled with zeros first. Decoded text never outgrows
    // the input it came from, which bounds every growth. The cursors live in locals: stores
    // through char* could alias members.
    bool read_string(std::string& out) {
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
        while (true) {
            if (room_end - dst < static_cast<std::ptrdiff_t>(k_slack)) {
                const auto used = static_cast<std::size_t>(dst - out.data());
                const std::size_t room =
                    std::min(limit, std::max({out.capacity(), 2 * used, used + k_slack, k_first_room}));
                out.resize_and_overwrite(room, [](char*, std::size_t size) { return size; });
                dst = out.data() + used;
                room_end = out.data() + out.size();
            }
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
                if (end - p < 2) return fail(end, "EOF while parsing a string");
                if (const char unescaped = k_short_escapes[static_cast<unsigned char>(p[1])];
                    unescaped != 0) {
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
            } else if (c == '"') {
                out.resize(static_cast<std::size_t>(dst - out.data()));
                m_p = p + 1;
                return true;
            } else if (c < 0x20) {
                return fail_control(p);
            } else {
                // A plain run. Its first byte is copied on its own: between escapes and non-ASCII
                // characters runs are often that short, and then no word is needed.
                *dst++ = static_cast<char>(c);
                ++p;
                if (p == end || json_scan::is_special<true>(static_cast<unsigned char>(*p))) continue;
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
                if (ahead == 0) {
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
                            break;
                        }
                        p += 8;
                        dst += 8;
                    }
                } else {
                    const auto plain = std::countr_zero(ahead) / 8;
                    p += plain;
                    dst += plain;
                }
            }
        }
    }

    // The character of the \u escape at `at` (with its low half when it is a high surrogate),
    // or -1 once the failure is recorded.
    std::int32_t read_unicode_escape(const char* at) {
        const std::int32_t high = hex4(at + 2);
        if (high < 0) return -1;
        if (high >= 0xdc00 && high <= 0xdfff)
            return fail(at, "lone trailing surrogate in hex escape") ? 0 : -1;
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

    // The value of the four hexadecimal digits at `digits`, or -1 once the failure is recorded.
    std::int32_t hex4(const char* digits) {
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

    // A number by the JSON grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool scan_number(NumberShape& shape) {
        const auto digits = [this]() {
            if (m_p == m_end) return fail(m_p, "EOF while parsing a number");
            if (!is_digit(*m_p)) return fail(m_p, "invalid number");
            while (m_p != m_end && is_digit(*m_p)) ++m_p;
            return true;
        };
        if (*m_p == '-') {
            shape.negative = true;
            ++m_p;
        }
        if (m_p != m_end && *m_p == '0') {
            ++m_p;
            if (m_p != m_end && is_digit(*m_p)) return fail(m_p, "invalid number: leading zero");
        } else if (!digits()) {
            return false;
        }
        if (m_p != m_end && *m_p == '.') {
            shape.integer = false;
            ++m_p;
            if (!digits()) return false;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            shape.integer = false;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (!digits()) return false;
        }
        return true;
    }

    bool scan_literal(std::string_view literal) {
        for (char expected : literal) {
            if (m_p == m_end) return fail(m_p, "EOF while parsing a value");
            if (*m_p != expected)
                return fail(m_p, "invalid literal, expected `" + std::string(literal) + "`");
            ++m_p;
        }
        return true;
    }

    // A string of an unknown value, checked for syntax only: its bytes are not checked as UTF-8
    // and its \u escapes need not pair. m_p is just after the opening quote.
    bool skip_string() {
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

    // Any JSON value, dropped. Open brackets are kept one byte per level in m_open rather than
    // on the call stack, so nesting depth is bounded by memory only. m_p is at the value.
    bool skip_value() {
        m_open.clear();
        while (true) {
            const Step step = skip_value_start();
            if (step == Step::failed) return false;
            if (step == Step::opened) continue;
            // After a complete value: close what ends here, or step to the next element.
            while (!m_open.empty()) {
                skip_whitespace();
                if (m_p == m_end) return fail(m_p, "EOF while parsing a value");
                const char open = m_open.back();
                if (*m_p == (open == '{' ? '}' : ']')) {
                    ++m_p;
                    m_open.pop_back();
                    continue;
                }
                if (*m_p != ',')
                    return fail(m_p, open == '{' ? "expected ',' or '}'" : "expected ',' or ']'");
                ++m_p;
                skip_whitespace();
                if (open == '{' && !skip_key()) return false;
                break;
            }
            if (m_open.empty()) return true;
        }
    }

    enum class Step { failed, completed, opened };

    // The start of a value inside an unknown value: a whole scalar or empty container
    // (completed), or a container opened and pushed, with its first key when it is an object,
    // so that a value comes next (opened).
    Step skip_value_start() {
        const auto done = [](bool ok) { return ok ? Step::completed : Step::failed; };
        if (m_p == m_end) return done(fail(m_p, "EOF while parsing a value"));
        switch (*m_p) {
            case '{':
            case '[': {
                const char open = *m_p;
                const char close = open == '{' ? '}' : ']';
                ++m_p;
                skip_whitespace();
                if (m_p != m_end && *m_p == close) {
                    ++m_p;
                    return Step::completed;
                }
                m_open.push_back(open);
                if (open == '{' && !skip_key()) return Step::failed;
                return Step::opened;
            }
            case '"': ++m_p; return done(skip_string());
            case 't': return done(scan_literal("true"));
            case 'f': return done(scan_literal("false"));
            case 'n': return done(scan_literal("null"));
            default: {
                if (*m_p != '-' && !is_digit(*m_p)) return done(fail(m_p, "expected value"));
                NumberShape ignored;
                return done(scan_number(ignored));
            }
        }
    }

    // A key, the ':' and the blanks after it inside an unknown object; m_p is at the key.
    bool skip_key() {
        if (m_p == m_end) return fail(m_p, "EOF while parsing an object");
        if (*m_p != '"') return fail(m_p, "key must be a string");
        ++m_p;
        return skip_string() && read_colon();
    }

    // The ':' after a key, with the blanks around it.
    bool read_colon() {
        skip_whitespace();
        if (m_p == m_end) return fail(m_p, "EOF while parsing an object");
        if (*m_p != ':') return fail(m_p, "expected ':'");
        ++m_p;
        skip_whitespace();
        return true;
    }

    void skip_whitespace() {
        while (m_p != m_end && is_whitespace(*m_p)) ++m_p;
    }

    // A value of the wrong type at `at`: named by what it is, once it is known to be well formed.
    bool fail_type(const char* at, std::string_view expected) {
        m_p = at;
        std::string found;
        switch (*at) {
            case '"': {
                ++m_p;
                if (!read_string(found)) return false;
                found = "string \"" + found + "\"";
                break;
            }
            case '{': found = "map"; break;
            case '[': found = "sequence"; break;
            case 't':
                if (!scan_literal("true")) return false;
                found = "boolean `true`";
                break;
            case 'f':
                if (!scan_literal("false")) return false;
                found = "boolean `false`";
                break;
            case 'n':
                if (!scan_literal("null")) return false;
                found = "null";
                break;
            default: {
                NumberShape shape;
                if (*at != '-' && !is_digit(*at)) return fail(at, "expected value");
                if (!scan_number(shape)) return false;
                const std::string_view text(at, static_cast<std::size_t>(m_p - at));
                found = (shape.integer ? "integer `" : "floating point `") + std::string(text) + "`";
            }
        }
        return fail(at, "invalid type: " + found + ", expected " + std::string(expected));
    }

    bool fail_control(const char* at) {
        std::string what = "control character (\\u00";
        append_hex_byte(what, static_cast<unsigned char>(*at));
        return fail(at, what + ") found while parsing a string");
    }

    [[gnu::cold]] bool fail(const char* at, std::string what) {
        if (m_failure == std::nullopt)
            m_failure = Failure{static_cast<std::size_t>(at - m_begin), std::move(what)};
        return false;
    }

    JsonError to_error(const Failure& failure) const {
        const char* at = m_begin + failure.offset;
        const auto line = static_cast<std::size_t>(std::count(m_begin, at, '\n')) + 1;
        const char* line_start = at;
        while (line_start != m_begin && line_start[-1] != '\n') --line_start;
        return JsonError(failure.what, line, static_cast<std::size_t>(at - line_start) + 1);
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    std::optional<Failure> m_failure;
    std::string m_scratch;  // a string with escapes, decoded: a key, or a text before it moves to its field
    std::string m_open;
};

}  // namespace

std::expected<Message, JsonError> read_message_json(std::string_view input) {
    return MessageReader(input).read();
}

std::expected<JsonStringMembers, JsonError> read_json_string_members(std::string_view input) {
    return MessageReader(input).read_string_members();
}

}  // namespace mirelo
