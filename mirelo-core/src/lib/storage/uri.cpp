/*
 * Splits a room URI into scheme, lowercased query options, host and root path, using the URL
 * parser and its form and percent decoding. Empty host and root texts are stored as absent.
 */
#include <mirelo/storage/uri.hpp>

#include <memory>

#include <mirelo/utf8.hpp>

#include "url/url.hpp"
#include "url/url_encoding.hpp"

namespace mirelo::storage {

namespace {

std::optional<std::string> non_empty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Strips every leading and trailing '/': "/a/b/" gives "a/b" and "///" gives "".
std::string trim_slashes(std::string_view text) {
    const auto first = text.find_first_not_of('/');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of('/');
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

Result<RoomUri> parse_room_uri(std::string_view text) {
    auto parsed = url::parse_url(text);
    if (!parsed) {
        return std::unexpected(StorageError(ErrorKind::ConfigInvalid, "failed to parse uri")
                                   .with_source(std::make_shared<url::UrlError>(parsed.error())));
    }
    RoomUri uri;
    uri.scheme = parsed->scheme;
    if (parsed->query) {
        for (auto& [key, value] : url::parse_form_urlencoded(*parsed->query)) {
            // Keys are lowercased, and a later key replaces an earlier one with the same name.
            uri.options.insert_or_assign(url::ascii_lowercase(key), std::move(value));
        }
    }
    if (parsed->host) uri.host = non_empty(parsed->host->serialized);
    uri.root = non_empty(trim_slashes(lossy_utf8(url::percent_decode(parsed->serialized_path()))));
    return uri;
}

}  // namespace mirelo::storage
