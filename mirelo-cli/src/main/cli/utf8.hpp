// UTF-8 checks for command-line arguments, which the operating system hands over as bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo::cli {

// One character read from the front of a non-empty byte string. When the bytes there are not
// valid UTF-8, `valid` is false, `code_point` is U+FFFD and `length` covers the longest start of
// a well-formed sequence (at least one byte), so that one replacement stands for it.
struct Decoded {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

Decoded decode_one(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The bytes as text, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The characters of the bytes, each invalid sequence read as U+FFFD.
std::vector<char32_t> code_points(std::string_view bytes);

}  // namespace mirelo::cli
