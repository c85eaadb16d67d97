#include <mirelo/utf8.hpp>

#include "utf8_sequence.hpp"

namespace mirelo {

namespace {
constexpr char32_t k_replacement = 0xFFFD;
constexpr std::string_view k_replacement_utf8 = "\xEF\xBF\xBD";

// Where no well-formed sequence starts at p: the length of the longest start of one, at least
// one byte, so that one replacement stands for it. Read from the same table as the check.
std::size_t ill_formed_length(const char* p, const char* end) {
    const auto byte = [p](std::ptrdiff_t i) { return static_cast<unsigned char>(p[i]); };
    const Utf8Lead lead = k_utf8_leads[byte(0)];
    if (lead.length == 0 || end - p < 2 || byte(1) < lead.low || byte(1) > lead.high) return 1;
    std::ptrdiff_t length = 2;
    while (length < lead.length && length < end - p && (byte(length) & 0xc0) == 0x80) ++length;
    return static_cast<std::size_t>(length);
}
}  // namespace

Utf8Char decode_utf8_char(std::string_view bytes) {
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    const auto first = static_cast<unsigned char>(*p);
    if (first < 0x80) return {first, 1, true};
    const std::ptrdiff_t length = utf8_sequence_length(p, end);
    if (length == 0) return {k_replacement, ill_formed_length(p, end), false};
    // The lead byte of a sequence of n bytes carries 7 - n bits of the code point.
    char32_t code_point = first & (0x7fu >> length);
    for (std::ptrdiff_t k = 1; k < length; ++k)
        code_point = (code_point << 6) | (static_cast<unsigned char>(p[k]) & 0x3fu);
    return {code_point, static_cast<std::size_t>(length), true};
}

bool is_valid_utf8(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p != end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const std::ptrdiff_t length = utf8_sequence_length(p, end);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const Utf8Char d = decode_utf8_char(bytes);
        if (d.valid) {
            text.append(bytes.substr(0, d.length));
        } else {
            text.append(k_replacement_utf8);
        }
        bytes.remove_prefix(d.length);
    }
    return text;
}

std::vector<char32_t> code_points(std::string_view bytes) {
    std::vector<char32_t> points;
    while (!bytes.empty()) {
        const Utf8Char d = decode_utf8_char(bytes);
        points.push_back(d.code_point);
        bytes.remove_prefix(d.length);
    }
    return points;
}

}  // namespace mirelo
