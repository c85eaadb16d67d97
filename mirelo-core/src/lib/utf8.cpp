#include <mirelo/utf8.hpp>

namespace mirelo {

namespace {
constexpr char32_t k_replacement = 0xFFFD;
constexpr std::string_view k_replacement_utf8 = "\xEF\xBF\xBD";
}  // namespace

Utf8Char decode_utf8_char(std::string_view bytes) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first < 0x80) return {first, 1, true};

    // The second byte's range is narrower after some leading bytes: that is what rules out
    // overlong forms, surrogates and code points above U+10FFFF.
    std::size_t continuation = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t code_point = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        continuation = 1;
        code_point = first & 0x1Fu;
    } else if (first >= 0xE0 && first <= 0xEF) {
        continuation = 2;
        code_point = first & 0x0Fu;
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        continuation = 3;
        code_point = first & 0x07u;
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;
    } else {
        return {k_replacement, 1, false};
    }
    for (std::size_t k = 1; k <= continuation; ++k) {
        if (k >= bytes.size()) return {k_replacement, k, false};
        const auto byte = static_cast<unsigned char>(bytes[k]);
        if (byte < low || byte > high) return {k_replacement, k, false};
        low = 0x80;
        high = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3Fu);
    }
    return {code_point, continuation + 1, true};
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const Utf8Char d = decode_utf8_char(bytes);
        if (!d.valid) return false;
        bytes.remove_prefix(d.length);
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
