// Sixteen bytes tested at once, shared by the readers of ids and of message file names.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace mirelo {

// 0xff in each byte of `bytes` from `low` to `high`, 0 in the others. Signed comparisons serve
// for ranges of ASCII bytes: a byte at or above 0x80 is negative, below every such range.
inline __m128i bytes_in_range(__m128i bytes, char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(high + 1))));
}

}  // namespace mirelo
#endif
