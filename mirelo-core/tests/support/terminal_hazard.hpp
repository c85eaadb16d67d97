// What in a text shown to a user could act on a terminal: bytes that are not UTF-8 (a lone
// 0x9b is an 8-bit control sequence introducer) or a control character other than line feed.
#pragma once

#include <string>
#include <string_view>

#include <mirelo/error.hpp>
#include <mirelo/hex.hpp>
#include <mirelo/utf8.hpp>

namespace mirelo::testing {

// Why `text` could act on a terminal, or empty when it cannot.
inline std::string terminal_hazard(std::string_view text) {
    if (!is_valid_utf8(text)) return "bytes that are not UTF-8";
    for (const char32_t c : code_points(text)) {
        if ((c < 0x20 && c != '\n') || (c >= 0x7f && c <= 0x9f)) {
            std::string code = "the control character 0x";
            append_hex_byte(code, static_cast<unsigned char>(c));
            return code;
        }
    }
    return {};
}

// The same for the text of an error and of each of its causes, as the report shows them.
inline std::string terminal_hazard(const ChainedError& error) {
    for (const ChainedError* e = &error; e != nullptr; e = e->cause()) {
        if (std::string hazard = terminal_hazard(e->text()); !hazard.empty())
            return hazard + " in " + e->text();
    }
    return {};
}

}  // namespace mirelo::testing
