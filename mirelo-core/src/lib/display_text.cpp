#include <mirelo/display_text.hpp>

#include <mirelo/hex.hpp>

#include "utf8_sequence.hpp"

namespace mirelo {

namespace {

// The character at the front of a non-empty text: how many bytes it takes, and the code to
// write in its place, if any.
struct Piece {
    std::size_t length;
    bool escaped;
    unsigned char code;
};

Piece piece_at(const char* p, const char* end, LineFeed line_feed) {
    const auto first = static_cast<unsigned char>(*p);
    if (first < 0x80) {
        const bool control =
            (first < 0x20 && !(first == '\n' && line_feed == LineFeed::Kept)) || first == 0x7f;
        return {1, control, first};
    }
    const std::ptrdiff_t length = utf8_sequence_length(p, end);
    if (length == 0) return {1, true, first};
    // U+0080-U+009F, whose UTF-8 form is 0xc2 followed by the code itself: 0x9b is the
    // terminal's one-byte control sequence introducer, as ESC [ is.
    const auto second = static_cast<unsigned char>(p[1]);
    if (length == 2 && first == 0xc2 && second <= 0x9f) return {2, true, second};
    return {static_cast<std::size_t>(length), false, 0};
}

std::string displayed(std::string_view outside, LineFeed line_feed) {
    std::string out;
    out.reserve(outside.size());
    append_display_text(out, outside, line_feed);
    return out;
}

}  // namespace

std::size_t append_display_text(std::string& out, std::string_view outside, LineFeed line_feed,
                                std::size_t max_size) {
    constexpr std::size_t k_code_size = 4;  // \xHH
    const char* const begin = outside.data();
    const char* const end = begin + outside.size();
    const char* p = begin;
    while (p != end) {
        const Piece piece = piece_at(p, end, line_feed);
        const std::size_t size = piece.escaped ? k_code_size : piece.length;
        if (size > max_size || out.size() > max_size - size) break;
        if (piece.escaped) {
            out += "\\x";
            append_hex_byte(out, piece.code);
        } else {
            out.append(p, piece.length);
        }
        p += piece.length;
    }
    return static_cast<std::size_t>(p - begin);
}

std::string display_text(std::string_view outside) { return displayed(outside, LineFeed::Escaped); }

std::string display_lines(std::string_view outside) { return displayed(outside, LineFeed::Kept); }

}  // namespace mirelo
