// Text from outside the program (a store's or an endpoint's answer, a file, an option, an
// environment variable, an argument) as an error may show it: nothing in it can move the
// cursor, clear the screen, set a title or ring the bell on the user's terminal.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace mirelo {

// Whether a line feed is shown as itself (a document of several lines) or written as a code
// (one value inside a message, which must stay on its line).
enum class LineFeed { Escaped, Kept };

// Appends the display form of `outside` to `out`: every C0 control, DEL and every C1 control
// (U+0080-U+009F) written as \xHH with its code in lower-case hex, every byte that is not part
// of well-formed UTF-8 written as \xHH with its value, and everything else as it is. A line
// feed is kept only with LineFeed::Kept. A backslash is never escaped, so the form of a text
// already in display form is that text itself.
//
// Stops before the first character whose form would take `out` past `max_size` bytes, so no
// character and no code is ever cut in two; returns how many bytes of `outside` were taken.
std::size_t append_display_text(std::string& out, std::string_view outside, LineFeed line_feed,
                                std::size_t max_size = std::numeric_limits<std::size_t>::max());

// One value to quote inside a message: line feed and tab written as codes too.
std::string display_text(std::string_view outside);

// A text of several lines (a response body, an error's own text): line feeds kept.
std::string display_lines(std::string_view outside);

}  // namespace mirelo
