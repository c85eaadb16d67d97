/*
 * Implements the byte-level URL encodings. percent_encode passes each byte to
 * append_percent_encoded, which asks in_encode_set whether the byte must become "%XX".
 * percent_decode undoes escapes leniently. parse_form_urlencoded splits a query into pairs and
 * decodes each half in three steps, in order: '+' to blank, percent_decode, then lossy_utf8. The
 * ASCII helpers touch only ASCII letters and digits.
 */
#include "url/url_encoding.hpp"

#include <algorithm>

#include <mirelo/hex.hpp>
#include <mirelo/utf8.hpp>

namespace mirelo::url {

namespace {

// DEL (0x7f) is included too, since only 0x20 through 0x7e pass.
bool is_c0_control_or_non_ascii(unsigned char byte) { return byte < 0x20 || byte > 0x7e; }

bool contains(std::string_view bytes, unsigned char byte) {
    return bytes.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
    // Bytes outside printable ASCII are encoded in every set, so the lists below only need to name
    // printable characters.
    if (is_c0_control_or_non_ascii(byte)) return true;
    switch (set) {
        case EncodeSet::C0Control: return false;
        case EncodeSet::Fragment: return contains(" \"<>`", byte);
        case EncodeSet::Query: return contains(" \"#<>", byte);
        case EncodeSet::SpecialQuery: return contains(" \"#<>'", byte);
        case EncodeSet::Path: return contains(" \"#<>?^`{}", byte);
        case EncodeSet::Userinfo: return contains(" \"#<>?^`{}/:;=@[\\]|", byte);
    }
    // Reached only for a value outside the listed sets; such a byte is then encoded.
    return true;
}

void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set) {
    if (!in_encode_set(byte, set)) {
        out.push_back(static_cast<char>(byte));
        return;
    }
    out.push_back('%');
    append_hex_byte(out, byte, k_hex_upper);
}

std::string percent_encode(std::string_view bytes, EncodeSet set) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) append_percent_encoded(out, static_cast<unsigned char>(c), set);
    return out;
}

std::string percent_decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Two more bytes must follow the '%'. For "%4" or "%zz" the '%' is copied and the loop
        // moves on by one byte, so "%2%41" decodes to "%2A".
        if (bytes[i] == '%' && i + 2 < bytes.size() && is_ascii_hex_digit(bytes[i + 1]) &&
            is_ascii_hex_digit(bytes[i + 2])) {
            out.push_back(
                static_cast<char>(hex_digit_value(bytes[i + 1]) * 16 + hex_digit_value(bytes[i + 2])));
            // Skips the two digits just consumed; the loop's own increment then passes the third
            // byte.
            i += 2;
        } else {
            out.push_back(bytes[i]);
        }
    }
    return out;
}

bool is_ascii_hex_digit(char c) { return hex_digit_value(c) >= 0; }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), ascii_lower);
    return out;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view text) {
    const auto decode = [](std::string_view piece) {
        std::string spaced(piece);
        // '+' turns into a blank before percent-decoding, so "%2B" still yields a literal '+'.
        std::ranges::replace(spaced, '+', ' ');
        return lossy_utf8(percent_decode(spaced));
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const auto piece = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        // Pieces from "&&" or a trailing '&' are skipped. A piece without '=' gets an empty value,
        // so "a&b=1" gives ("a","") and ("b","1").
        if (piece.empty()) continue;
        const auto eq = piece.find('=');
        const auto name = piece.substr(0, eq);
        const auto value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
        pairs.emplace_back(decode(name), decode(value));
    }
    return pairs;
}

}  // namespace mirelo::url
