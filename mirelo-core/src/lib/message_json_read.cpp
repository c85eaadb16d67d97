// The strict reader of a Message: one pass over the whole input, every field required, repeated
// fields refused, unknown keys skipped without recursion, and line and column in every failure.
#include <mirelo/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "json_scan.hpp"

namespace mirelo {

namespace {

constexpr std::string_view k_record = "struct Message";
constexpr std::size_t k_field_count = 5;

enum class Field : unsigned { version, id, speaker, created_at, body, unknown };

constexpr std::array<std::string_view, k_field_count> k_field_names = {"version", "id", "speaker", "created_at",
                                                                       "body"};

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

constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the well-formed UTF-8 sequence (RFC 3629: no overlong form, no surrogate, nothing
// above U+10FFFF) that starts with the non-ASCII byte at p, or 0 when there is none.
std::size_t utf8_sequence_length(const char* p, const char* end) {
    const auto at = [p](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    const auto available = static_cast<std::size_t>(end - p);
    const auto in = [](unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; };
    const unsigned char lead = at(0);
    if (lead < 0xc2) return 0;
    if (lead < 0xe0) return available >= 2 && in(at(1), 0x80, 0xbf) ? 2 : 0;
    if (lead < 0xf0) {
        const unsigned char lo = lead == 0xe0 ? 0xa0 : 0x80;
        const unsigned char hi = lead == 0xed ? 0x9f : 0xbf;
        return available >= 3 && in(at(1), lo, hi) && in(at(2), 0x80, 0xbf) ? 3 : 0;
    }
    if (lead < 0xf5) {
        const unsigned char lo = lead == 0xf0 ? 0x90 : 0x80;
        const unsigned char hi = lead == 0xf4 ? 0x8f : 0xbf;
        return available >= 4 && in(at(1), lo, hi) && in(at(2), 0x80, 0xbf) && in(at(3), 0x80, 0xbf) ? 4 : 0;
    }
    return 0;
}

void append_utf8(std::uint32_t cp, std::string& out) {
    const auto byte = [](std::uint32_t v) { return static_cast<char>(v); };
    if (cp < 0x80) {
        out.push_back(byte(cp));
    } else if (cp < 0x800) {
        const char bytes[] = {byte(0xc0 | (cp >> 6)), byte(0x80 | (cp & 0x3f))};
        out.append(bytes, sizeof bytes);
    } else if (cp < 0x10000) {
        const char bytes[] = {byte(0xe0 | (cp >> 12)), byte(0x80 | ((cp >> 6) & 0x3f)), byte(0x80 | (cp & 0x3f))};
        out.append(bytes, sizeof bytes);
    } else {
        const char bytes[] = {byte(0xf0 | (cp >> 18)), byte(0x80 | ((cp >> 12) & 0x3f)),
                              byte(0x80 | ((cp >> 6) & 0x3f)), byte(0x80 | (cp & 0x3f))};
        out.append(bytes, sizeof bytes);
    }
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
        ++m_p;
        skip_whitespace();
        if (m_p == m_end) return fail(m_p, "EOF while parsing an object");
        unsigned seen = 0;
        if (*m_p != '}') {
            if (*m_p != '"') return fail(m_p, "key must be a string");
            while (true) {
                if (!read_member(message, seen)) return false;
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
        const char* close = m_p++;
        for (std::size_t i = 0; i < k_field_count; ++i) {
            if ((seen & (1u << i)) == 0) return fail(close, "missing field `" + std::string(k_field_names[i]) + "`");
        }
        return true;
    }

    // One "key": value member; m_p is at the key's opening quote.
    bool read_member(Message& message, unsigned& seen) {
        const char* key_start = m_p++;
        m_key.clear();
        if (!read_string(m_key)) return false;
        const Field field = field_named(m_key);
        const unsigned bit = 1u << static_cast<unsigned>(field);
        if (field != Field::unknown && (seen & bit) != 0) {
            return fail(key_start, "duplicate field `" + m_key + "`");
        }
        skip_whitespace();
        if (m_p == m_end) return fail(m_p, "EOF while parsing an object");
        if (*m_p != ':') return fail(m_p, "expected ':'");
        ++m_p;
        skip_whitespace();
        if (field == Field::unknown) return skip_value();
        seen |= bit;
        return read_field(field, message);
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
                return fail(m_p, "invalid length " + std::to_string(i) + ", expected " + std::string(k_record) +
                                     " with 5 elements");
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
        if (!shape.integer) return fail(start, "invalid type: floating point `" + std::string(text) + "`, expected u8");
        unsigned value = 256;
        if (!shape.negative && text.size() <= 3) {
            value = 0;
            for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return fail(start, "invalid value: integer `" + std::string(text) + "`, expected u8");
        version = static_cast<std::uint8_t>(value);
        return true;
    }

    bool read_text(std::string& text) {
        if (*m_p != '"') return fail_type(m_p, "a string");
        ++m_p;
        return read_string(text);
    }

    // A string's characters up to and including its closing quote, escapes resolved, appended to
    // `out`; m_p is just after the opening quote. Plain runs are copied whole.
    bool read_string(std::string& out) {
        const char* run = m_p;
        const char* p = m_p;
        while (true) {
            p = json_scan::find_special<true>(p, m_end);
            if (p == m_end) return fail(p, "EOF while parsing a string");
            const auto c = static_cast<unsigned char>(*p);
            if (c >= 0x80) {
                do {
                    const std::size_t length = utf8_sequence_length(p, m_end);
                    if (length == 0) return fail(p, "invalid UTF-8 in string");
                    p += length;
                } while (p != m_end && static_cast<unsigned char>(*p) >= 0x80);
                continue;
            }
            out.append(run, p);
            if (c == '"') {
                m_p = p + 1;
                return true;
            }
            if (c != '\\') return fail_control(p);
            m_p = p;
            if (!read_escape(out)) return false;
            run = p = m_p;
        }
    }

    // One escape at m_p (the backslash), resolved and appended to `out`.
    bool read_escape(std::string& out) {
        const char* at = m_p;
        if (m_end - m_p < 2) return fail(m_end, "EOF while parsing a string");
        const char kind = m_p[1];
        m_p += 2;
        switch (kind) {
            case '"': out.push_back('"'); return true;
            case '\\': out.push_back('\\'); return true;
            case '/': out.push_back('/'); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'u': break;
            default: return fail(at, "invalid escape");
        }
        std::uint32_t cp = 0;
        if (!read_hex4(cp)) return false;
        if (cp >= 0xdc00 && cp <= 0xdfff) return fail(at, "lone trailing surrogate in hex escape");
        if (cp >= 0xd800 && cp <= 0xdbff) {
            const char* low_at = m_p;
            if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') {
                return fail(at, "lone leading surrogate in hex escape");
            }
            m_p += 2;
            std::uint32_t low = 0;
            if (!read_hex4(low)) return false;
            if (low < 0xdc00 || low > 0xdfff) return fail(low_at, "unpaired surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
        }
        append_utf8(cp, out);
        return true;
    }

    // The four hexadecimal digits of a \u escape at m_p.
    bool read_hex4(std::uint32_t& value) {
        for (int i = 0; i < 4; ++i, ++m_p) {
            if (m_p == m_end) return fail(m_p, "EOF while parsing a string");
            const int digit = hex_value(*m_p);
            if (digit < 0) return fail(m_p, "invalid \\u escape: expected four hexadecimal digits");
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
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
            if (*m_p != expected) return fail(m_p, "invalid literal, expected `" + std::string(literal) + "`");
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
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
                case 'u': {
                    std::uint32_t ignored = 0;
                    if (!read_hex4(ignored)) return false;
                    break;
                }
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
                if (*m_p != ',') return fail(m_p, open == '{' ? "expected ',' or '}'" : "expected ',' or ']'");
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
        if (!skip_string()) return false;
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
        static constexpr char k_hex[] = "0123456789abcdef";
        const auto c = static_cast<unsigned char>(*at);
        return fail(at, std::string("control character (\\u00") + k_hex[c >> 4] + k_hex[c & 0xf] +
                            ") found while parsing a string");
    }

    [[gnu::cold]] bool fail(const char* at, std::string what) {
        if (m_failure == std::nullopt) m_failure = Failure{static_cast<std::size_t>(at - m_begin), std::move(what)};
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
    std::string m_key;
    std::string m_open;
};

}  // namespace

std::expected<Message, JsonError> read_message_json(std::string_view input) {
    return MessageReader(input).read();
}

}  // namespace mirelo
