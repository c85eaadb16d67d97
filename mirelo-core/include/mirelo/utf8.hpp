// UTF-8 checks and lossy decoding of bytes that should be text: command-line arguments, standard
// input, environment values and the percent-decoded parts of URLs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo {

// One character read from the front of a non-empty byte string. When the bytes there are not
// valid UTF-8, `valid` is false, `code_point` is U+FFFD and `length` covers the longest start of
// a well-formed sequence (at least one byte), so that one replacement stands for it.
struct Utf8Char {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

Utf8Char decode_utf8_char(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The bytes as text, each invalid sequence replaced by U+FFFD (the longest start of a
// well-formed sequence, or one byte, per replacement); a byte order mark is kept.
std::string lossy_utf8(std::string_view bytes);

// The characters of the bytes, each invalid sequence read as U+FFFD.
std::vector<char32_t> code_points(std::string_view bytes);

}  // namespace mirelo
