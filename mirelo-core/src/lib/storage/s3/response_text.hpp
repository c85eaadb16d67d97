// Text taken from a store's or a credential endpoint's response for an error message, which
// the report prints as it is: made harmless on a terminal and short enough to read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mirelo::storage::s3 {

// A message longer than this is cut: an S3 error document fits many times over, while an HTML
// error page or a runaway body shows only its start.
inline constexpr std::size_t k_max_response_text = 4096;

// The text with each invalid UTF-8 sequence as U+FFFD and each control character other than
// line feed (C0, DEL, C1) written as \xHH with its code; when that is longer than
// k_max_response_text, its first part up to that length and " [cut: N bytes in all]", N the
// size of `text` ("at least N" when `text` is itself only the start of what was sent).
std::string printable_response_text(std::string_view text, bool text_is_cut = false);

}  // namespace mirelo::storage::s3
