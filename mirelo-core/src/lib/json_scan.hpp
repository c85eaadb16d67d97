// Word-at-a-time search for the bytes that end a plain run inside a JSON string, shared by the
// writer (what needs an escape) and the reader (what needs decoding or checking).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirelo::json_scan {

inline constexpr std::uint64_t k_ones = 0x0101010101010101ULL;
inline constexpr std::uint64_t k_low7 = 0x7f7f7f7f7f7f7f7fULL;
inline constexpr std::uint64_t k_highs = 0x8080808080808080ULL;

// Eight bytes with the first in the lowest bits, whatever the machine's byte order.
inline std::uint64_t load_word(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    return word;
}

// The high bit of each byte of `word` that is below 0x20, '"' or '\\' (and, with
// StopAtNonAscii, at or above 0x80), exactly: no carry crosses from one byte to the next, so
// every flag can be used, not only the lowest.
template <bool StopAtNonAscii>
constexpr std::uint64_t special_bytes(std::uint64_t word) {
    const std::uint64_t at_least_blank = (word & k_low7) + k_ones * 0x60;
    const std::uint64_t quote = word ^ (k_ones * 0x22);
    const std::uint64_t not_quote = ((quote & k_low7) + k_low7) | quote;
    const std::uint64_t backslash = word ^ (k_ones * 0x5c);
    const std::uint64_t not_backslash = ((backslash & k_low7) + k_low7) | backslash;
    std::uint64_t plain = (at_least_blank | word) & not_quote & not_backslash;
    if constexpr (StopAtNonAscii) plain &= ~word;
    return ~plain & k_highs;
}

template <bool StopAtNonAscii>
constexpr bool is_special(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || (StopAtNonAscii && c >= 0x80);
}

#if defined(__SSE2__)
// The flags (bit i for byte i) of the 16 bytes at p that are special in the sense above. A
// signed comparison with 0x20 takes the control bytes and, as negative numbers, those at or
// above 0x80 in one step; for control bytes alone, a byte is below 0x20 when its unsigned
// minimum with 0x1f is itself.
template <bool StopAtNonAscii>
inline unsigned special_flags16(const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i low = StopAtNonAscii ? _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20))
                                       : _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1f)), bytes);
    const __m128i quote_or_backslash =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, quote_or_backslash)));
}
#endif

// The first byte in [p, end) that is special in the sense above, or end, eight bytes at a time
// and then one: the plain form, compiled in every build, which the tests hold the SSE2 form to.
template <bool StopAtNonAscii>
inline const char* find_special_plain(const char* p, const char* end) {
    while (end - p >= 8) {
        const std::uint64_t found = special_bytes<StopAtNonAscii>(load_word(p));
        if (found != 0) return p + std::countr_zero(found) / 8;
        p += 8;
    }
    while (p != end && !is_special<StopAtNonAscii>(static_cast<unsigned char>(*p))) ++p;
    return p;
}

#if defined(__SSE2__)
// The same, sixteen bytes at a time, the last 0-15 bytes by the plain form: 3.4 times as fast
// on a typical record's body of 151 bytes, 4.5 times on 64 KiB of text (bench/simd_bench.cpp:
// 8.5 against 28.5 ns, 2.6 against 12 us).
template <bool StopAtNonAscii>
inline const char* find_special_sse2(const char* p, const char* end) {
    while (end - p >= 16) {
        const unsigned found = special_flags16<StopAtNonAscii>(p);
        if (found != 0) return p + std::countr_zero(found);
        p += 16;
    }
    return find_special_plain<StopAtNonAscii>(p, end);
}
#endif

// The first special byte in [p, end), or end: by SSE2 where the machine has it (every x86-64
// does).
template <bool StopAtNonAscii>
inline const char* find_special(const char* p, const char* end) {
#if defined(__SSE2__)
    return find_special_sse2<StopAtNonAscii>(p, end);
#else
    return find_special_plain<StopAtNonAscii>(p, end);
#endif
}

}  // namespace mirelo::json_scan
