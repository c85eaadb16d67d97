#include "storage/s3/flat_json.hpp"

#include <cstdint>

namespace mirelo::storage::s3 {

namespace {

// The public readers skip blanks before looking at the text, except inside a string, where every
// byte counts; m_pos only moves forward.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    // Only space, tab, LF and CR count as blanks, the four that JSON allows between tokens.
    void skip_blanks() {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\n' || m_text[m_pos] == '\r')) {
            ++m_pos;
        }
    }
    // Consumes c only when it is the next non-blank character; on a mismatch the position stays
    // just past the blanks, so the caller can try another character.
    bool eat(char c) {
        skip_blanks();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Used after the closing brace, so any trailing text makes the whole object fail.
    bool at_end() {
        skip_blanks();
        return m_pos == m_text.size();
    }
    // Returns '\0' at the end of the text, which no caller takes for an opening quote.
    char peek() {
        skip_blanks();
        return m_pos < m_text.size() ? m_text[m_pos] : '\0';
    }

    std::optional<std::string> string() {
        if (!eat('"')) return std::nullopt;
        std::string out;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last byte leaves no escape to read.
            if (m_pos >= m_text.size()) return std::nullopt;
            const char e = m_text[m_pos++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    auto code = hex4();
                    if (!code) return std::nullopt;
                    append_utf8(out, *code);
                    break;
                }
                default: out += e;
            }
        }
        // Reached only when the text ends inside the string.
        return std::nullopt;
    }

    // Skips any value other than a string, nested ones included.
    bool skip_value() {
        skip_blanks();
        // depth counts open braces and brackets; at depth 0 a comma or '}' ends the value unread,
        // so a scalar such as 42 stops just before the delimiter after it.
        int depth = 0;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            // Strings are read through string() so braces or commas inside them leave depth alone;
            // a string at depth 0 is the whole value.
            if (c == '"') {
                if (!string()) return false;
                if (depth == 0) return true;
                continue;
            }
            if (depth == 0 && (c == ',' || c == '}')) return true;
            if (c == '{' || c == '[') ++depth;
            if (c == '}' || c == ']') --depth;
            ++m_pos;
            // Example: for [1,{"a":2}] depth goes 1, 2, back to 1, then 0 at the final ']', which
            // is consumed before returning true.
            if (depth == 0 && (c == '}' || c == ']')) return true;
        }
        // The text ended before the value did.
        return false;
    }

private:
    // Reads exactly four hex digits of either case, so the result is at most 0xFFFF; e.g. "00e9"
    // gives 0xE9.
    std::optional<std::uint32_t> hex4() {
        if (m_pos + 4 > m_text.size()) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_pos++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return value;
    }

    // Emits one, two or three UTF-8 bytes; three suffice because hex4 yields no more than 0xFFFF.
    static void append_utf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // A view only: the caller's text must outlive the Reader.
    std::string_view m_text;
    // Index of the next unread byte; every advance is bounds-checked, so it stays within
    // m_text.size().
    std::size_t m_pos = 0;
};

}  // namespace

// Example: {"a":"x","n":1,"a":"y"} gives a -> y: the number is skipped and a repeated name keeps
// its last value.
std::optional<std::map<std::string, std::string>> parse_flat_json(std::string_view text) {
    Reader reader(text);
    if (!reader.eat('{')) return std::nullopt;
    std::map<std::string, std::string> out;
    // An empty object is accepted only when nothing but blanks follows it.
    if (reader.eat('}')) return reader.at_end() ? std::optional(out) : std::nullopt;
    do {
        auto name = reader.string();
        if (!name || !reader.eat(':')) return std::nullopt;
        // peek has already skipped the blanks, so only a value opening with a quote is read and
        // kept.
        if (reader.peek() == '"') {
            auto value = reader.string();
            if (!value) return std::nullopt;
            out[*name] = std::move(*value);
        } else if (!reader.skip_value()) {
            return std::nullopt;
        }
    } while (reader.eat(','));
    // A missing comma ends the loop, so the closing brace and the end of the text must come next;
    // a trailing comma fails earlier, when string() finds '}'.
    if (!reader.eat('}') || !reader.at_end()) return std::nullopt;
    return out;
}

}  // namespace mirelo::storage::s3
