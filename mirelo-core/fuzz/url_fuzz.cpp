// Feeds arbitrary bytes to the URL parser and the room URI reader, which take command-line text.
#include <mirelo/storage/uri.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto url = mirelo::url::parse_url(text);
    const auto uri = mirelo::storage::parse_room_uri(text);
    // Both read the same URL, so they must agree on whether it is one.
    if (url.has_value() != uri.has_value()) __builtin_trap();
    return 0;
}
