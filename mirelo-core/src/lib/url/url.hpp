// A URL parser after the WHATWG URL Standard's basic URL parser, without a base URL: enough
// to take room URIs apart the way browsers and URL libraries do.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url_error.hpp"
#include "url/url_host.hpp"

namespace mirelo::url {

struct Url {
    std::string scheme;  // ASCII lower case
    std::string username;
    std::string password;
    std::optional<Host> host;
    std::optional<std::uint16_t> port;  // absent when none, or the scheme's default port
    // A URL either has an opaque path ("mailto:a@b") or a list of segments.
    std::optional<std::string> opaque_path;
    std::vector<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // The path as serialized: the opaque path, or "/" before each segment.
    std::string serialized_path() const;
};

// Fails with the first check that fails (EmptyHost, InvalidPort, InvalidIpv4Address, ...);
// every input without a scheme fails with RelativeUrlWithoutBase, since there is no base.
std::expected<Url, UrlError> parse_url(std::string_view input);

}  // namespace mirelo::url
