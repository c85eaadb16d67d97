// The one check of UTF-8 in the program: one sequence against RFC 3629, by a table of lead bytes.
// Inline for the JSON reader, which checks each non-ASCII character of a string where it
// stands; the text checks and lossy decoding of utf8.hpp read the same table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mirelo {

// For each lead byte: the length of its UTF-8 sequence (0 when none starts with it) and the
// range its second byte must fall in (RFC 3629: no overlong form, no surrogate, nothing above
// U+10FFFF); every further byte is a continuation byte.
struct Utf8Lead {
    std::uint8_t length;
    std::uint8_t low;
    std::uint8_t high;
};

// Every field is set in the loop: g++ 12 drops default member initializers of the elements
// when it builds such a table at compile time.
inline constexpr std::array<Utf8Lead, 256> k_utf8_leads = [] {
    std::array<Utf8Lead, 256> leads{};
    for (std::size_t c = 0; c < leads.size(); ++c) {
        const std::uint8_t length = c >= 0xc2 && c <= 0xdf   ? 2
                                    : c >= 0xe0 && c <= 0xef ? 3
                                    : c >= 0xf0 && c <= 0xf4 ? 4
                                                             : 0;
        leads[c] = Utf8Lead{length, 0x80, 0xbf};
    }
    leads[0xe0].low = 0xa0;
    leads[0xed].high = 0x9f;
    leads[0xf0].low = 0x90;
    leads[0xf4].high = 0x8f;
    return leads;
}();

// Whether a well-formed UTF-8 sequence of `Length` bytes starts at p.
template <std::ptrdiff_t Length>
bool is_utf8_sequence(const char* p, const char* end) {
    if (end - p < Length) return false;
    const auto byte = [p](int i) { return static_cast<unsigned char>(p[i]); };
    const Utf8Lead lead = k_utf8_leads[byte(0)];
    bool valid = lead.length == Length && byte(1) >= lead.low && byte(1) <= lead.high;
    for (int i = 2; i < Length; ++i) valid = valid && (byte(i) & 0xc0) == 0x80;
    return valid;
}

// The length of the well-formed UTF-8 sequence that starts at p with a byte at or above 0x80,
// or 0 when none does.
inline std::ptrdiff_t utf8_sequence_length(const char* p, const char* end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0xe0) return is_utf8_sequence<2>(p, end) ? 2 : 0;
    if (c < 0xf0) return is_utf8_sequence<3>(p, end) ? 3 : 0;
    return is_utf8_sequence<4>(p, end) ? 4 : 0;
}

}  // namespace mirelo
