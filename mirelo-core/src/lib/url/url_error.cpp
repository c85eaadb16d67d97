/*
 * Turns an error kind into text. text() gives the short message meant for users, and debug() gives
 * the kind's enumerator name followed by the failed check in parentheses when one was recorded.
 */
#include "url/url_error.hpp"

namespace mirelo::url {

std::string UrlError::text() const {
    switch (m_kind) {
        case Kind::EmptyHost: return "empty host";
        case Kind::IdnaError: return "invalid international domain name";
        case Kind::IdnaUnavailable: return "international domain names are unavailable";
        case Kind::InvalidPort: return "invalid port number";
        case Kind::InvalidIpv4Address: return "invalid IPv4 address";
        case Kind::InvalidIpv6Address: return "invalid IPv6 address";
        case Kind::InvalidDomainCharacter: return "invalid domain character";
        case Kind::RelativeUrlWithoutBase: return "relative URL without a base";
        case Kind::RelativeUrlWithCannotBeABaseBase: return "relative URL with a cannot-be-a-base base";
        case Kind::SetHostOnCannotBeABaseUrl: return "a cannot-be-a-base URL doesn't have a host to set";
        case Kind::Overflow: return "URLs more than 4 GB are not supported";
    }
    // Reached only for a value outside the listed kinds, which then gets an empty message.
    return {};
}

std::string UrlError::debug() const {
    // Stays empty for a value outside the listed kinds.
    std::string name;
    switch (m_kind) {
        case Kind::EmptyHost: name = "EmptyHost"; break;
        case Kind::IdnaError: name = "IdnaError"; break;
        case Kind::IdnaUnavailable: name = "IdnaUnavailable"; break;
        case Kind::InvalidPort: name = "InvalidPort"; break;
        case Kind::InvalidIpv4Address: name = "InvalidIpv4Address"; break;
        case Kind::InvalidIpv6Address: name = "InvalidIpv6Address"; break;
        case Kind::InvalidDomainCharacter: name = "InvalidDomainCharacter"; break;
        case Kind::RelativeUrlWithoutBase: name = "RelativeUrlWithoutBase"; break;
        case Kind::RelativeUrlWithCannotBeABaseBase: name = "RelativeUrlWithCannotBeABaseBase"; break;
        case Kind::SetHostOnCannotBeABaseUrl: name = "SetHostOnCannotBeABaseUrl"; break;
        case Kind::Overflow: name = "Overflow"; break;
    }
    // Without a recorded check the bare name is returned. With the check "IPv4-out-of-range-part",
    // an InvalidIpv4Address error reads "InvalidIpv4Address (IPv4-out-of-range-part)".
    if (m_check.empty()) return name;
    return name + " (" + m_check + ")";
}

}  // namespace mirelo::url
