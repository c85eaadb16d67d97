/*
 * Checks a value, or each part of a key pair, for bytes that may not stand in a header value, and
 * turns the first one found into an error naming where the value came from.
 */
#include "storage/s3/control_characters.hpp"

#include <algorithm>

namespace mirelo::storage::s3 {

namespace {

bool is_control_character(char c) {
    // The cast makes bytes from 0x80 up, as in UTF-8 text, compare as large, so they pass: '\r'
    // (0x0d) fails, while '\t' and 'é' pass.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
}

}  // namespace

Result<void> refuse_control_characters(std::string_view value, ErrorKind kind, std::string_view what) {
    if (std::ranges::none_of(value, is_control_character)) return {};
    return std::unexpected(StorageError(kind, std::string(what) + " holds a control character"));
}

Result<void> refuse_control_characters(const Credentials& credentials, ErrorKind kind,
                                       const std::array<std::string_view, 3>& names, std::string_view where) {
    const std::string_view parts[] = {
        credentials.access_key_id, credentials.secret_access_key,
        credentials.session_token ? std::string_view(*credentials.session_token) : std::string_view()};
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto checked = refuse_control_characters(parts[i], kind, std::string(names[i]) + std::string(where));
        if (!checked) return checked;
    }
    return {};
}

}  // namespace mirelo::storage::s3
