// Why a URL did not parse: one of the parser's short messages, plus, for developers, the name
// of the failing check.
#pragma once

#include <string>

#include <mirelo/error.hpp>

namespace mirelo::url {

class UrlError final : public ChainedError {
public:
    enum class Kind {
        EmptyHost,
        IdnaError,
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

    Kind kind() const { return m_kind; }
    const std::string& check() const { return m_check; }

    // "empty host", "invalid port number", "invalid IPv4 address", ...
    std::string text() const override;
    // The kind's name, then the failed check in parentheses when known.
    std::string debug() const override;

private:
    Kind m_kind;
    std::string m_check;
};

}  // namespace mirelo::url
