// The strict reader of a Message: one pass over the whole input, every field required, repeated
// fields refused, unknown keys skipped without recursion, and line and column in every failure.
// The string members of other small objects (json_members.hpp) are read by the same rules.
#include <mirelo/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include <mirelo/display_text.hpp>

#include "json_members.hpp"
#include "json_string.hpp"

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

// The shape of a number that passed the JSON number syntax.
struct NumberShape {
    bool negative = false;
    bool integer = true;
};

// One read of one whole JSON document, a record or a flat object: their grammar over the string
// steps.
class JsonDocumentReader : JsonStringReader {
public:
    explicit JsonDocumentReader(std::string_view input) : JsonStringReader(input) {}

    std::expected<Message, JsonError> read_message() {
        Message message;
        if (read_record(message)) return message;
        return std::unexpected(error());
    }

    std::expected<JsonStringMembers, JsonError> read_string_members() {
        JsonStringMembers members;
        if (read_flat_object(members)) return members;
        return std::unexpected(error());
    }

private:
    bool read_record(Message& message) {
        skip_whitespace();
        if (at_end()) return fail(here(), "EOF while parsing a value");
        bool read = false;
        if (peek() == '{') {
            read = read_object(message);
        } else if (peek() == '[') {
            read = read_array(message);
        } else {
            return fail_type(here(), k_record);
        }
        if (!read) return false;
        skip_whitespace();
        if (!at_end()) return fail(here(), "trailing characters");
        return true;
    }

    bool read_object(Message& message) {
        unsigned seen = 0;
        if (!read_members([&] { return read_member(message, seen); })) return false;
        const char* close = here() - 1;
        for (std::size_t i = 0; i < k_field_count; ++i) {
            if ((seen & (1u << i)) == 0)
                return fail(close, "missing field `" + std::string(k_field_names[i]) + "`");
        }
        return true;
    }

    // An object's members, each read by `read_member` from its key's opening quote, and the
    // closing brace; the cursor is at the opening brace.
    template <class ReadMember>
    bool read_members(ReadMember read_member) {
        advance();
        skip_whitespace();
        if (at_end()) return fail(here(), "EOF while parsing an object");
        if (peek() != '}') {
            if (peek() != '"') return fail(here(), "key must be a string");
            while (true) {
                if (!read_member()) return false;
                skip_whitespace();
                if (at_end()) return fail(here(), "EOF while parsing an object");
                if (peek() == '}') break;
                if (peek() != ',') return fail(here(), "expected ',' or '}'");
                advance();
                skip_whitespace();
                if (at_end()) return fail(here(), "EOF while parsing an object");
                if (peek() == '}') return fail(here(), "trailing comma");
                if (peek() != '"') return fail(here(), "key must be a string");
            }
        }
        advance();
        return true;
    }

    // One "key": value member; the cursor is at the key's opening quote.
    bool read_member(Message& message, unsigned& seen) {
        const char* key_start = here();
        advance();
        const std::optional<std::string_view> key = read_string_text();
        if (!key) return false;
        const Field field = field_named(*key);
        const unsigned bit = 1u << static_cast<unsigned>(field);
        if (field != Field::unknown && (seen & bit) != 0) {
            return fail(key_start, "duplicate field `" + display_text(*key) + "`");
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
        if (at_end()) return fail(here(), "EOF while parsing a value");
        if (peek() != '{') return fail(here(), "expected an object");
        const bool read = read_members([&] {
            const char* key_start = here();
            advance();
            std::string key;
            if (!read_string(key)) return false;
            if (!keys.insert(key).second)
                return fail(key_start, "duplicate field `" + display_text(key) + "`");
            if (!read_colon()) return false;
            if (!next_is('"')) return skip_value();
            advance();
            std::string value;
            if (!read_string(value)) return false;
            members.emplace(std::move(key), std::move(value));
            return true;
        });
        if (!read) return false;
        skip_whitespace();
        if (!at_end()) return fail(here(), "trailing characters");
        return true;
    }

    bool read_array(Message& message) {
        advance();
        for (std::size_t i = 0; i < k_field_count; ++i) {
            skip_whitespace();
            if (at_end()) return fail(here(), "EOF while parsing a list");
            if (i > 0) {
                if (peek() == ',') {
                    advance();
                    skip_whitespace();
                    if (at_end()) return fail(here(), "EOF while parsing a list");
                    if (peek() == ']') return fail(here(), "trailing comma");
                } else if (peek() != ']') {
                    return fail(here(), "expected ',' or ']'");
                }
            }
            if (peek() == ']') {
                return fail(here(), "invalid length " + std::to_string(i) + ", expected " +
                                        std::string(k_record) + " with 5 elements");
            }
            if (!read_field(static_cast<Field>(i), message)) return false;
        }
        skip_whitespace();
        if (at_end()) return fail(here(), "EOF while parsing a list");
        if (peek() != ']')
            return fail(here(), "expected ']' after the 5 elements of " + std::string(k_record));
        advance();
        return true;
    }

    // The value of a known field by its type rule; the cursor is at its first byte or the end.
    bool read_field(Field field, Message& message) {
        if (at_end()) return fail(here(), "EOF while parsing a value");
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
        const char* start = here();
        if (peek() != '-' && !is_digit(peek())) return fail_type(start, "u8");
        NumberShape shape;
        if (!scan_number(shape)) return false;
        const std::string_view text(start, static_cast<std::size_t>(here() - start));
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

    bool read_text(std::string& text) {
        if (peek() != '"') return fail_type(here(), "a string");
        advance();
        return read_string(text);
    }

    // A number by the JSON grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool scan_number(NumberShape& shape) {
        const auto digits = [this]() {
            if (at_end()) return fail(here(), "EOF while parsing a number");
            if (!is_digit(peek())) return fail(here(), "invalid number");
            while (!at_end() && is_digit(peek())) advance();
            return true;
        };
        if (peek() == '-') {
            shape.negative = true;
            advance();
        }
        if (next_is('0')) {
            advance();
            if (!at_end() && is_digit(peek())) return fail(here(), "invalid number: leading zero");
        } else if (!digits()) {
            return false;
        }
        if (next_is('.')) {
            shape.integer = false;
            advance();
            if (!digits()) return false;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            shape.integer = false;
            advance();
            if (!at_end() && (peek() == '+' || peek() == '-')) advance();
            if (!digits()) return false;
        }
        return true;
    }

    bool scan_literal(std::string_view literal) {
        for (char expected : literal) {
            if (at_end()) return fail(here(), "EOF while parsing a value");
            if (peek() != expected)
                return fail(here(), "invalid literal, expected `" + std::string(literal) + "`");
            advance();
        }
        return true;
    }

    // Any JSON value, dropped. Open brackets are kept one byte per level in m_open rather than
    // on the call stack, so nesting depth is bounded by memory only. The cursor is at the value.
    bool skip_value() {
        m_open.clear();
        while (true) {
            const Step step = skip_value_start();
            if (step == Step::failed) return false;
            if (step == Step::opened) continue;
            // After a complete value: close what ends here, or step to the next element.
            while (!m_open.empty()) {
                skip_whitespace();
                if (at_end()) return fail(here(), "EOF while parsing a value");
                const char open = m_open.back();
                if (peek() == (open == '{' ? '}' : ']')) {
                    advance();
                    m_open.pop_back();
                    continue;
                }
                if (peek() != ',')
                    return fail(here(), open == '{' ? "expected ',' or '}'" : "expected ',' or ']'");
                advance();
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
        if (at_end()) return done(fail(here(), "EOF while parsing a value"));
        switch (peek()) {
            case '{':
            case '[': {
                const char open = peek();
                const char close = open == '{' ? '}' : ']';
                advance();
                skip_whitespace();
                if (!at_end() && peek() == close) {
                    advance();
                    return Step::completed;
                }
                m_open.push_back(open);
                if (open == '{' && !skip_key()) return Step::failed;
                return Step::opened;
            }
            case '"': advance(); return done(skip_string());
            case 't': return done(scan_literal("true"));
            case 'f': return done(scan_literal("false"));
            case 'n': return done(scan_literal("null"));
            default: {
                if (peek() != '-' && !is_digit(peek())) return done(fail(here(), "expected value"));
                NumberShape ignored;
                return done(scan_number(ignored));
            }
        }
    }

    // A key, the ':' and the blanks after it inside an unknown object; the cursor is at the key.
    bool skip_key() {
        if (at_end()) return fail(here(), "EOF while parsing an object");
        if (peek() != '"') return fail(here(), "key must be a string");
        advance();
        return skip_string() && read_colon();
    }

    // The ':' after a key, with the blanks around it.
    bool read_colon() {
        skip_whitespace();
        if (at_end()) return fail(here(), "EOF while parsing an object");
        if (peek() != ':') return fail(here(), "expected ':'");
        advance();
        skip_whitespace();
        return true;
    }

    void skip_whitespace() {
        while (!at_end() && is_whitespace(peek())) advance();
    }

    // A value of the wrong type at `at`: named by what it is, once it is known to be well formed.
    bool fail_type(const char* at, std::string_view expected) {
        seek(at);
        std::string found;
        switch (*at) {
            case '"': {
                advance();
                if (!read_string(found)) return false;
                found = "string \"" + display_text(found) + "\"";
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
                const std::string_view text(at, static_cast<std::size_t>(here() - at));
                found = (shape.integer ? "integer `" : "floating point `") + std::string(text) + "`";
            }
        }
        return fail(at, "invalid type: " + found + ", expected " + std::string(expected));
    }

    std::string m_open;
};

}  // namespace

std::expected<Message, JsonError> read_message_json(std::string_view input) {
    return JsonDocumentReader(input).read_message();
}

std::expected<JsonStringMembers, JsonError> read_json_string_members(std::string_view input) {
    return JsonDocumentReader(input).read_string_members();
}

}  // namespace mirelo
