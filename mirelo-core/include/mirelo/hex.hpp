// Hexadecimal digits, read and written in one place: ids, JSON and URL escapes, IPv6
// addresses, request signatures and the developer forms of bytes.
#pragma once

#include <string>
#include <string_view>

namespace mirelo {

inline constexpr std::string_view k_hex_lower = "0123456789abcdef";
inline constexpr std::string_view k_hex_upper = "0123456789ABCDEF";

// The value of a hexadecimal digit in either case, or -1 for every other byte.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the two digits of `byte`, the high one first, taken from `digits`.
inline void append_hex_byte(std::string& out, unsigned char byte, std::string_view digits = k_hex_lower) {
    out += digits[byte >> 4];
    out += digits[byte & 0xf];
}

}  // namespace mirelo
