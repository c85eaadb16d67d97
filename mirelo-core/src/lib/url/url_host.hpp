// The host of a URL: parsed and checked from the text between the authority's user info and
// port, and kept in its serialized form.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/url_error.hpp"

namespace mirelo::url {

struct Host {
    // Empty: present but empty, as in "file:///x" or "fs:///x".
    enum class Kind { Domain, Ipv4, Ipv6, Opaque, Empty };
    Kind kind;
    // "example.com", "127.0.0.1", "[::1]", the percent-encoded opaque text, or "".
    std::string serialized;
};

// Hosts of special schemes are domains (percent-decoded, mapped to ASCII, checked) or IPv4
// addresses; hosts of other schemes are opaque texts; both may be IPv6 addresses in brackets.
// Fails with InvalidIpv4Address, InvalidIpv6Address, InvalidDomainCharacter or IdnaError.
std::expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque);

}  // namespace mirelo::url
