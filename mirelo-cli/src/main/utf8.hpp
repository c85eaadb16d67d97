// UTF-8 checks for text read from files, standard input and the environment.
#pragma once

#include <string>
#include <string_view>

namespace mirelo::cli {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// The text between double quotes, with quotes, backslashes, control characters and bytes
// that are not UTF-8 escaped, so that any value can be shown on one line.
std::string quoted(std::string_view bytes);

}  // namespace mirelo::cli
