// The characters a speaker may bring into a file name: ASCII letters, digits, '_' and '-'.
#pragma once

namespace mirelo {

// Byte-wise on purpose: every byte of a multi-byte character is outside the set.
constexpr bool is_path_safe(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace mirelo
