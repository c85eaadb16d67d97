// The characters a speaker may bring into a file name: ASCII letters, digits, '_' and '-'.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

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

// True when every byte of path[begin, end) is path-safe, one byte at a time: the plain form,
// compiled in every build, which the tests hold the SSE2 form to.
inline bool path_safe_part_plain(std::string_view path, std::size_t begin, std::size_t end) {
    return std::ranges::all_of(path.substr(begin, end - begin), is_path_safe);
}

#if defined(__SSE2__)
// The same, sixteen bytes at a time; `end` is at least 16: the last block is read back from
// `end`, over bytes judged already or standing before `begin`, and only the part's own bytes
// count. On the 14-byte speaker of a listed name, 3 ns against 6 to 10 ns for the plain form
// (bench/simd_bench.cpp).
inline bool path_safe_part_sse2(std::string_view path, std::size_t begin, std::size_t end) {
    constexpr std::size_t k_block = 16;
    constexpr unsigned k_all = 0xffff;
    for (; end - begin >= k_block; begin += k_block) {
        if (path_safe_flags16(path.data() + begin) != k_all) return false;
    }
    if (begin == end) return true;
    const unsigned own = k_all & (k_all << (k_block - (end - begin)));
    return (path_safe_flags16(path.data() + end - k_block) & own) == own;
}
#endif

}  // namespace mirelo
