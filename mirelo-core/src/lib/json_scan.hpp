// Word-at-a-time search for the bytes that end a plain run inside a JSON string, shared by the
// writer (what needs an escape) and the reader (what needs decoding or checking).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace mirelo::json_scan {

inline constexpr std::uint64_t k_ones = 0x0101010101010101ULL;
inline constexpr std::uint64_t k_highs = 0x8080808080808080ULL;

// High bit of each byte of `x` that is below 0x20, '"' or '\\' (and, with StopAtNonAscii, at or
// above 0x80). A borrow can flag a byte above a flagged one but never below it, so the lowest
// flagged byte is always a true one; only that one is used.
template <bool StopAtNonAscii>
constexpr std::uint64_t special_bytes(std::uint64_t x) {
    const std::uint64_t control = (x - k_ones * 0x20) & ~x;
    const std::uint64_t quote = x ^ (k_ones * 0x22);
    const std::uint64_t backslash = x ^ (k_ones * 0x5c);
    std::uint64_t found = control | ((quote - k_ones) & ~quote) | ((backslash - k_ones) & ~backslash);
    if constexpr (StopAtNonAscii) found |= x;
    return found & k_highs;
}

template <bool StopAtNonAscii>
constexpr bool is_special(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || (StopAtNonAscii && c >= 0x80);
}

// The first byte in [p, end) that is special in the sense above, or end.
template <bool StopAtNonAscii>
inline const char* find_special(const char* p, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            const std::uint64_t found = special_bytes<StopAtNonAscii>(word);
            if (found != 0) return p + std::countr_zero(found) / 8;
            p += 8;
        }
    }
    while (p != end && !is_special<StopAtNonAscii>(static_cast<unsigned char>(*p))) ++p;
    return p;
}

}  // namespace mirelo::json_scan
