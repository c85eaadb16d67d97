// Why a URL did not parse: one of the parser's short messages, plus, for developers, the name
// of the failing check.
#pragma once

#include <memory>
#include <string>

#include <mirelo/error.hpp>

namespace mirelo::url {

class UrlError final : public ChainedError {
public:
    enum class Kind {
        EmptyHost,
        IdnaError,
        // The library behind international domain names could not be loaded.
        IdnaUnavailable,
        InvalidPort,
        InvalidIpv4Address,
        InvalidIpv6Address,
        InvalidDomainCharacter,
        RelativeUrlWithoutBase,
        // Only reachable with a base URL or through setters, which rooms never use.
        RelativeUrlWithCannotBeABaseBase,
        SetHostOnCannotBeABaseUrl,
        Overflow,
    };

    // `check` names the failed validation, e.g. "IPv4-out-of-range-part"; shown only by debug().
    explicit UrlError(Kind kind, std::string check = {}) : m_kind(kind), m_check(std::move(check)) {}

    // The same error, caused by `source`.
    UrlError with_source(std::shared_ptr<const ChainedError> source) && {
        m_source = std::move(source);
        return std::move(*this);
    }

    Kind kind() const { return m_kind; }
    const std::string& check() const { return m_check; }

    // "empty host", "invalid port number", "invalid IPv4 address", ...
    std::string text() const override;
    // The kind's name, then the failed check in parentheses when known.
    std::string debug() const override;
    const ChainedError* cause() const override { return m_source.get(); }

private:
    Kind m_kind;
    std::string m_check;
    std::shared_ptr<const ChainedError> m_source;
};

}  // namespace mirelo::url
