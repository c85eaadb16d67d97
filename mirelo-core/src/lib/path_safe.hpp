// The characters a speaker may bring into a file name: ASCII letters, digits, '_' and '-'.
#pragma once

#include <array>

namespace mirelo {

// Byte-wise on purpose: every byte of a multi-byte character is outside the set. Looked up in
// a table: hear tests every byte of each listed name's speaker part.
inline constexpr std::array<bool, 256> k_path_safe_bytes = [] {
    std::array<bool, 256> safe{};
    for (unsigned c = 0; c < safe.size(); ++c) {
        safe[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-';
    }
    return safe;
}();

constexpr bool is_path_safe(char c) { return k_path_safe_bytes[static_cast<unsigned char>(c)]; }

}  // namespace mirelo
