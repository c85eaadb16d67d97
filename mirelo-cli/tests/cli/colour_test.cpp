/*
 * Checks the colour decision Terminal makes for each stream and the SGR text that Styled renders.
 * The case table reads as a ladder: a non-empty NO_COLOR turns colour off, a non-empty
 * CLICOLOR_FORCE turns it on for both streams, and CLICOLOR=0 turns it off. Otherwise a stream
 * needs its own terminal and also one of these: TERM set and not dumb, CLICOLOR set to anything,
 * or CI set to anything.
 */
#include <string>

#include <gtest/gtest.h>

#include "cli/colour.hpp"

namespace mirelo::cli {
namespace {

TEST(ColourTest, FirstApplicableRuleDecides) {
    struct Case {
        const char* name;
        Terminal terminal;
        bool out;
        bool err;
    };
    const Case cases[] = {
        {"nothing set, no terminal", Terminal{}, false, false},
        {"terminal without TERM or CLICOLOR or CI", Terminal{.stdout_is_tty = true}, false, false},
        {"NO_COLOR beats CLICOLOR_FORCE",
         Terminal{.no_color = "1", .clicolor_force = "1", .term = "xterm", .stdout_is_tty = true}, false,
         false},
        {"empty NO_COLOR is ignored", Terminal{.no_color = "", .clicolor_force = "1"}, true, true},
        {"CLICOLOR_FORCE colours redirected streams", Terminal{.clicolor_force = "yes"}, true, true},
        {"empty CLICOLOR_FORCE is ignored", Terminal{.clicolor_force = "", .term = "xterm"}, false, false},
        {"CLICOLOR=0 beats a terminal", Terminal{.clicolor = "0", .term = "xterm", .stdout_is_tty = true},
         false, false},
        {"CLICOLOR_FORCE beats CLICOLOR=0", Terminal{.clicolor_force = "1", .clicolor = "0"}, true, true},
        {"TERM on a terminal, per stream", Terminal{.term = "xterm", .stderr_is_tty = true}, false, true},
        {"empty TERM is not dumb", Terminal{.term = "", .stdout_is_tty = true}, true, false},
        {"dumb TERM", Terminal{.term = "dumb", .stdout_is_tty = true}, false, false},
        {"dumb TERM with CLICOLOR", Terminal{.clicolor = "1", .term = "dumb", .stdout_is_tty = true}, true,
         false},
        {"CLICOLOR set to anything but 0", Terminal{.clicolor = "", .stdout_is_tty = true}, true, false},
        {"CI with any value", Terminal{.ci = "", .stdout_is_tty = true, .stderr_is_tty = true}, true, true},
        {"CI without a terminal", Terminal{.ci = "true"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.terminal.colour(Stream::Out), c.out);
        EXPECT_EQ(c.terminal.colour(Stream::Err), c.err);
    }
}

TEST(ColourTest, StyledPiecesAreClosedBySgr0) {
    Styled text;
    // Each styled piece opens with its SGR codes and closes with a reset, even an empty piece.
    // Plain text gets neither.
    text.plain("a ")
        .styled(Style::Header, "H:")
        .styled(Style::Error, "e")
        .styled(Style::Invalid, "")
        .styled(Style::Valid, "v")
        .styled(Style::Literal, "\xc3\xa9");
    EXPECT_EQ(text.render(false), "a H:ev\xc3\xa9");
    EXPECT_EQ(text.render(true),
              "a \x1b[1m\x1b[4mH:\x1b[0m\x1b[1m\x1b[31me\x1b[0m\x1b[33m\x1b[0m\x1b[32mv\x1b[0m"
              "\x1b[1m\xc3\xa9\x1b[0m");
    // Width counts characters: a, space, H, colon, e, v and the two-byte é make 7, where counting
    // bytes would give 8.
    EXPECT_EQ(text.width(), 7u);
}

}  // namespace
}  // namespace mirelo::cli
