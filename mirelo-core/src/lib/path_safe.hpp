// The characters a speaker may bring into a file name: ASCII letters, digits, '_' and '-'.
#pragma once

#include <array>

#include "simd_bytes.hpp"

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

#if defined(__SSE2__)
// The flags (bit i for byte i) of the 16 bytes at p that are path-safe. Setting bit 0x20 folds
// the upper-case letters onto the lower-case ones and nothing else onto them.
inline unsigned path_safe_flags16(const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i letter = bytes_in_range(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 'z');
    const __m128i digit = bytes_in_range(bytes, '0', '9');
    const __m128i mark =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), mark)));
}
#endif

}  // namespace mirelo
