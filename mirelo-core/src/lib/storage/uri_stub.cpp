// Stands in for the room-URI registry until it is merged: every scheme is unknown.
#include <mirelo/storage/uri.hpp>

#include <algorithm>
#include <cctype>

namespace mirelo::storage {

Result<Operator> open_uri(std::string_view text) {
    std::string scheme(text.substr(0, text.find("://")));
    std::ranges::transform(scheme, scheme.begin(),
                           [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return std::unexpected(StorageError(ErrorKind::Unsupported, "scheme is not registered")
                               .with_context("scheme", std::move(scheme)));
}

}  // namespace mirelo::storage
