// Colour of the parser's texts: the decision for each output stream, taken from the terminal's
// environment, and texts made of styled pieces that render with or without SGR sequences.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo::cli {

enum class Stream { Out = 1, Err = 2 };

// What the colour decision looks at, gathered once so that tests can state it.
struct Terminal {
    std::optional<std::string> no_color{};
    std::optional<std::string> clicolor_force{};
    std::optional<std::string> clicolor{};
    std::optional<std::string> term{};
    std::optional<std::string> ci{};
    bool stdout_is_tty = false;
    bool stderr_is_tty = false;

    // The process's environment variables and whether its descriptors 1 and 2 are terminals.
    static Terminal from_process();

    // Whether a text written to `stream` is coloured.
    bool colour(Stream stream) const;
};

enum class Style {
    Plain,
    Header,   // bold, underline
    Literal,  // bold
    Error,    // bold, red
    Invalid,  // yellow
    Valid,    // green
};

// A text built from pieces; each styled piece is opened by its SGR sequences and closed by SGR 0
// when rendered in colour, and the plain text is the same pieces without any sequence.
class Styled {
public:
    Styled() = default;
    explicit Styled(std::string_view plain_text) { plain(plain_text); }

    Styled& plain(std::string_view text) { return styled(Style::Plain, text); }
    Styled& styled(Style style, std::string_view text);
    Styled& append(const Styled& other);

    std::string render(bool colour) const;
    // Width in characters of the plain text, for aligning columns.
    std::size_t width() const;

private:
    struct Piece {
        Style style;
        std::string text;
    };
    std::vector<Piece> m_pieces;
};

}  // namespace mirelo::cli
