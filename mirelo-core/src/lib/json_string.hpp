// The cursor over one JSON input and the steps that read its strings, with the failure that
// stops a read; the readers of a Message and of flat objects build their grammar on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <mirelo/json.hpp>

namespace mirelo {

// The steps return false once a rule is broken and record the failure; a flag keeps the hot
// path free of error values that are almost never made.
class JsonStringReader {
protected:
    explicit JsonStringReader(std::string_view input);

    // The cursor: whether it is at the end of the input, the byte under it (never asked at the
    // end), whether that byte is `c`, and where the cursor stands.
    bool at_end() const { return m_p == m_end; }
    char peek() const { return *m_p; }
    bool next_is(char c) const { return m_p != m_end && *m_p == c; }
    const char* here() const { return m_p; }
    // Moves the cursor one byte on, or back to a place it has passed.
    void advance() { ++m_p; }
    void seek(const char* at) { m_p = at; }

    // The text of the string whose opening quote the cursor has just passed, without its closing
    // quote, which the cursor is left just after; nothing once a rule is broken. Most strings
    // hold no escape: their text is the input's own bytes, checked in place and not copied. From
    // the first escape on, the string is decoded in the scratch buffer, and the view is of that
    // buffer, valid until the next string is read.
    std::optional<std::string_view> read_string_text();

    // The same text in `text`, which it replaces: copied once at its exact size, or, when it is
    // long and was decoded, by taking over the buffer it was decoded in. Always inline: as a call
    // of its own it costs a typical record 2% more instructions.
    [[gnu::always_inline]] bool read_string(std::string& text) {
        // Below this a copy costs less than the allocation a new scratch buffer takes next time.
        constexpr std::size_t k_large = 4096;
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

    // A string of an unknown value, checked for syntax only: its bytes are not checked as UTF-8
    // and its \u escapes need not pair. The cursor has just passed the opening quote.
    bool skip_string();

    [[gnu::cold]] bool fail(const char* at, std::string what);
    // The failure recorded, with its line and column: for a read that a step ended with false.
    JsonError error() const;

private:
    // A broken rule: the offset of the byte at which it was found, and what was wrong.
    struct Failure {
        std::size_t offset;
        std::string what;
    };

    // For the steps that return an optional: the failure is recorded already.
    static std::nullopt_t nothing(bool) { return std::nullopt; }

    // The rest of a string from the cursor, escapes resolved, appended to `out`, which holds
    // what came before; the cursor is at an escape and is left just after the closing quote.
    bool decode_string(std::string& out);

    bool fail_control(const char* at);

    // Inline, so that the escape decoder takes them in (out of line, hex4 alone costs a string
    // dense with escapes 5% more instructions); defined and called only in json_string.cpp.
    // The character of the \u escape at `at` (with its low half when it is a high surrogate),
    // or -1 once the failure is recorded.
    inline std::int32_t read_unicode_escape(const char* at);
    // The value of the four hexadecimal digits at `digits`, or -1 once the failure is recorded.
    inline std::int32_t hex4(const char* digits);

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    std::optional<Failure> m_failure;
    std::string m_scratch;  // a string with escapes, decoded: a key, or a text before it moves to its field
};

}  // namespace mirelo
