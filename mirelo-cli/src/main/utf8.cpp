/*
 * Checks whether bytes form well-formed UTF-8, and turns bytes into a double-quoted string. Both
 * walk the input one sequence at a time through sequence_length, which accepts only the lead and
 * continuation byte ranges of well-formed UTF-8. quoted writes each control byte and each byte
 * that does not start a valid sequence as a backslash-x escape, so its output is always valid
 * UTF-8.
 */
#include "utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace mirelo::cli {

namespace {

// Length of the well-formed sequence starting at `i`, or 0 when it is not one.
std::size_t sequence_length(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xbf;
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        length = 2;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        length = 3;
        // E0 80 80 would spell U+0000 in three bytes; requiring a second byte of at least A0
        // rejects such overlong forms.
        if (b0 == 0xe0) low = 0xa0;   // overlong
        if (b0 == 0xed) high = 0x9f;  // surrogates
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        length = 4;
        if (b0 == 0xf0) low = 0x90;   // overlong
        if (b0 == 0xf4) high = 0x8f;  // above U+10FFFF
    } else {
        return 0;
    }
    // The caller keeps i < size, so this subtraction cannot wrap; a sequence cut off by the end of
    // the input is rejected.
    if (s.size() - i < length) return 0;
    const auto b1 = static_cast<std::uint8_t>(s[i + 1]);
    if (b1 < low || b1 > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        if (b < 0x80 || b > 0xbf) return 0;
    }
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        // Runs of ASCII are the common case; skip them eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word = 0;
            // The bytes are assembled one by one rather than loaded as a word, so the order does
            // not depend on the host's endianness.
            for (std::size_t k = 0; k < 8; ++k) word |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[i + k])) << (8 * k);
            // A set high bit in any of the eight bytes means a non-ASCII byte, which is left to
            // sequence_length.
            if ((word & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        if (i >= n) break;
        const std::size_t length = sequence_length(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string quoted(std::string_view bytes) {
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string out = "\"";
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = sequence_length(bytes, i);
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        // An invalid sequence is escaped one byte at a time: for FF 41 the output is \xff, then A,
        // since the scan resumes right after FF.
        if (length == 0 || byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += k_hex[byte >> 4];
            out += k_hex[byte & 0xf];
            ++i;
            continue;
        }
        // Escaping the quote and the backslash keeps the closing quote the only bare quote in the
        // output.
        if (byte == '"' || byte == '\\') out += '\\';
        out.append(bytes.substr(i, length));
        i += length;
    }
    out += '"';
    return out;
}

}  // namespace mirelo::cli
