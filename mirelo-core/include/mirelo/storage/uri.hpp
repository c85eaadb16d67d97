// Rooms given as URIs: the parsed form of a room URI, and the process-wide service registry
// that opens a handle from it by scheme.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <mirelo/storage/operator.hpp>

namespace mirelo::storage {

struct RoomUri {
    std::string scheme;                          // ASCII lower case
    std::optional<std::string> host;             // without the port; absent when empty
    std::optional<std::string> root;             // decoded path without leading/trailing '/'
    std::map<std::string, std::string> options;  // query pairs; keys lower-cased, later wins
};

// ConfigInvalid "failed to parse uri" with the URL parser's error as source.
Result<RoomUri> parse_room_uri(std::string_view text);

// Fills the registry on first use, parses the text, looks the scheme up and opens the service.
// Unsupported "scheme is not registered" with context ("scheme", scheme) for unknown schemes.
Result<Operator> open_uri(std::string_view text);

}  // namespace mirelo::storage
