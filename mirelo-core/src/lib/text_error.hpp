// An error that is nothing but a text, from a layer with no more to show: the dynamic loader,
// the reading of S3 options, the HTTP transport, a credential endpoint. Each is still a type of
// its own, so that signatures say which layer failed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include <mirelo/error.hpp>

namespace mirelo {

// A type's name, given as a template argument.
template <std::size_t N>
struct ErrorName {
    constexpr ErrorName(const char (&name)[N]) { std::copy_n(name, N, chars); }  // NOLINT: implicit by design
    char chars[N];
};

// Shows its text; the developer form is Name("text").
template <ErrorName Name>
class TextError final : public ChainedError {
public:
    explicit TextError(std::string text) : m_text(std::move(text)) {}
    std::string text() const override { return m_text; }
    std::string debug() const override { return std::string(Name.chars) + "(\"" + m_text + "\")"; }

private:
    std::string m_text;
};

}  // namespace mirelo
