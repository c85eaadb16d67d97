#include "storage/s3/response_text.hpp"

#include <optional>

#include <mirelo/hex.hpp>
#include <mirelo/utf8.hpp>

namespace mirelo::storage::s3 {

namespace {

// The length of the character that starts with this byte, in text that is valid UTF-8.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xe0) return 2;
    if (lead < 0xf0) return 3;
    return 4;
}

// The code of a control character other than line feed (C0, DEL, or C1, whose UTF-8 form is
// 0xc2 and the code itself), or nothing for any other character.
std::optional<char> control_code(std::string_view character) {
    const auto first = static_cast<unsigned char>(character[0]);
    if (character.size() == 1 && ((first < 0x20 && first != '\n') || first == 0x7f)) return character[0];
    if (character.size() == 2 && first == 0xc2 && static_cast<unsigned char>(character[1]) <= 0x9f)
        return character[1];
    return std::nullopt;
}

}  // namespace

std::string printable_response_text(std::string_view text, bool text_is_cut) {
    // Each character is written with at least as many bytes as it takes in the text, so
    // nothing past this much of the text can reach the output.
    const std::string_view considered = text.substr(0, k_max_response_text + 4);
    const std::string valid = lossy_utf8(considered);
    std::string out;
    std::size_t at = 0;
    while (at < valid.size()) {
        const auto character =
            std::string_view(valid).substr(at, sequence_length(static_cast<unsigned char>(valid[at])));
        const auto control = control_code(character);
        std::string piece = control ? "\\x" : std::string(character);
        if (control) append_hex_byte(piece, static_cast<unsigned char>(*control));
        if (out.size() + piece.size() > k_max_response_text) break;
        out += piece;
        at += character.size();
    }
    if (at == valid.size() && considered.size() == text.size() && !text_is_cut) return out;
    return out + " [cut: " + (text_is_cut ? "at least " : "") + std::to_string(text.size()) +
           " bytes in all]";
}

}  // namespace mirelo::storage::s3
