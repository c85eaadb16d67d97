// Byte-level encodings of URLs: the percent-encode sets, percent-decoding and the
// application/x-www-form-urlencoded pairs of a query.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirelo::url {

// Each set holds the previous one's bytes plus its own; every byte >= 0x80 and every C0
// control is in all of them.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends the byte, or "%XX" (upper-case hex) when it is in the set.
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);
std::string percent_encode(std::string_view bytes, EncodeSet set);

// "%XX" with two hex digits becomes that byte; any other '%' stays as it is.
std::string percent_decode(std::string_view bytes);

bool is_ascii_hex_digit(char c);
bool is_ascii_digit(char c);
bool is_ascii_alpha(char c);
char ascii_lower(char c);
std::string ascii_lowercase(std::string_view text);

// The name-value pairs of an application/x-www-form-urlencoded text, in order: split on '&',
// empty pieces dropped, split at the first '=', '+' read as a blank, percent escapes decoded,
// invalid UTF-8 replaced.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view text);

}  // namespace mirelo::url
