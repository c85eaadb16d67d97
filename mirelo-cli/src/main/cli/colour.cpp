/*
 * Decides for each output stream whether the parser's texts are coloured and renders texts built
 * from styled pieces. from_process takes one snapshot of the relevant environment variables and of
 * whether descriptors 1 and 2 are terminals; colour reads only that snapshot, so a hand-built
 * Terminal gives the same answers. Styled collects pieces in order; render wraps each non-plain
 * piece in its style's opening sequence and the reset when colour is on, and width counts only the
 * pieces' own text.
 */
#include "cli/colour.hpp"

#include <unistd.h>

#include <cstdlib>

#include <mirelo/utf8.hpp>

namespace mirelo::cli {

namespace {

// An unset variable gives nullopt, which the decision keeps apart from a variable set to the empty
// string.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool set_and_not_empty(const std::optional<std::string>& value) {
    return value.has_value() && !value->empty();
}

// Opening SGR sequences for each style, matching the styles' descriptions in the header; Plain has
// none.
std::string_view opening(Style style) {
    switch (style) {
        case Style::Plain: return "";
        case Style::Header: return "\x1b[1m\x1b[4m";
        case Style::Literal: return "\x1b[1m";
        case Style::Error: return "\x1b[1m\x1b[31m";
        case Style::Invalid: return "\x1b[33m";
        case Style::Valid: return "\x1b[32m";
    }
    return "";
}

constexpr std::string_view k_reset = "\x1b[0m";

}  // namespace

Terminal Terminal::from_process() {
    return Terminal{
        .no_color = environment("NO_COLOR"),
        .clicolor_force = environment("CLICOLOR_FORCE"),
        .clicolor = environment("CLICOLOR"),
        .term = environment("TERM"),
        .ci = environment("CI"),
        .stdout_is_tty = ::isatty(STDOUT_FILENO) == 1,
        .stderr_is_tty = ::isatty(STDERR_FILENO) == 1,
    };
}

// Precedence: a non-empty NO_COLOR turns colour off, then a non-empty CLICOLOR_FORCE turns it on
// even off a terminal, then CLICOLOR=0 turns it off, then a stream that is not a terminal gets
// none. On a terminal, TERM set and not "dumb" colours; otherwise CLICOLOR or CI being set
// colours. Example: TERM=dumb with CI set on a terminal gives colour.
bool Terminal::colour(Stream stream) const {
    if (set_and_not_empty(no_color)) return false;
    if (set_and_not_empty(clicolor_force)) return true;
    if (clicolor == "0") return false;
    if (!(stream == Stream::Out ? stdout_is_tty : stderr_is_tty)) return false;
    if (term.has_value() && *term != "dumb") return true;
    if (clicolor.has_value()) return true;
    return ci.has_value();
}

Styled& Styled::styled(Style style, std::string_view text) {
    m_pieces.push_back(Piece{style, std::string(text)});
    return *this;
}

Styled& Styled::append(const Styled& other) {
    m_pieces.insert(m_pieces.end(), other.m_pieces.begin(), other.m_pieces.end());
    return *this;
}

std::string Styled::render(bool colour) const {
    std::string text;
    for (const Piece& piece : m_pieces) {
        // Plain pieces never get sequences, so a text made only of plain pieces renders the same
        // with colour on or off.
        if (!colour || piece.style == Style::Plain) {
            text += piece.text;
        } else {
            text += opening(piece.style);
            text += piece.text;
            text += k_reset;
        }
    }
    return text;
}

std::size_t Styled::width() const {
    std::size_t columns = 0;
    // Sums the code point count of each piece's text; the SGR sequences are added only by render,
    // so they never count toward the width.
    for (const Piece& piece : m_pieces) columns += code_points(piece.text).size();
    return columns;
}

}  // namespace mirelo::cli
