// The cursor over one JSON input and the steps that read its strings, with the failure that
// stops a read; the readers of a Message and of flat objects build their grammar on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <mirelo/json.hpp>

namespace mirelo {

// The steps return false once a rule is broken and leave the failure in m_failure; a flag keeps
// the hot path free of error values that are almost never made.
class JsonStringReader {
protected:
    // A broken rule: the offset of the byte at which it was found, and what was wrong.
    struct Failure {
        std::size_t offset;
        std::string what;
    };

    explicit JsonStringReader(std::string_view input);

    // The text of the string whose opening quote m_p has just passed, up to and including its
    // closing quote; nothing once a rule is broken. Most strings hold no escape: their text is
    // the input's own bytes, checked in place and not copied. From the first escape on, the
    // string is decoded in the scratch buffer, and the view is of that buffer.
    std::optional<std::string_view> read_string_text();

    // For the steps that return an optional: the failure is recorded already.
    static std::nullopt_t nothing(bool) { return std::nullopt; }

    // A string's characters up to and including its closing quote, escapes resolved, appended to
    // `out`; m_p is just after the opening quote, or at an escape when `out` holds what came before.
    bool read_string(std::string& out);

    // A string of an unknown value, checked for syntax only: its bytes are not checked as UTF-8
    // and its \u escapes need not pair. m_p is just after the opening quote.
    bool skip_string();

    bool fail_control(const char* at);
    [[gnu::cold]] bool fail(const char* at, std::string what);
    JsonError to_error(const Failure& failure) const;

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    std::optional<Failure> m_failure;
    std::string m_scratch;  // a string with escapes, decoded: a key, or a text before it moves to its field

private:
    // Inline, so that the escape decoder takes them in (out of line, hex4 alone costs a string
    // dense with escapes 5% more instructions); defined and called only in json_string.cpp.
    // The character of the \u escape at `at` (with its low half when it is a high surrogate),
    // or -1 once the failure is recorded.
    inline std::int32_t read_unicode_escape(const char* at);
    // The value of the four hexadecimal digits at `digits`, or -1 once the failure is recorded.
    inline std::int32_t hex4(const char* digits);
};

}  // namespace mirelo
