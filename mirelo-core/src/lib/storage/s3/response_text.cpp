#include "storage/s3/response_text.hpp"

#include <mirelo/display_text.hpp>
#include <mirelo/utf8.hpp>

namespace mirelo::storage::s3 {

std::string printable_response_text(std::string_view text, bool text_is_cut) {
    // Each character is written with at least as many bytes as it takes in the text, so
    // nothing past this much of the text can reach the output.
    const std::string_view considered = text.substr(0, k_max_response_text + 4);
    // A replacement character, not a code, for bytes that are not UTF-8: a store's message is
    // text, and a stray byte in it is damage rather than something to read.
    const std::string valid = lossy_utf8(considered);
    std::string out;
    const std::size_t taken = append_display_text(out, valid, LineFeed::Kept, k_max_response_text);
    if (taken == valid.size() && considered.size() == text.size() && !text_is_cut) return out;
    return out + " [cut: " + (text_is_cut ? "at least " : "") + std::to_string(text.size()) +
           " bytes in all]";
}

}  // namespace mirelo::storage::s3
