/*
 * Builds each usage-error message as a UsageError of styled pieces (a message, any tips and an
 * optional usage line), and error_text lays one out as the final text. Words the user typed are
 * quoted through typed, which shows their display form in the invalid style; names the tree
 * defines are quoted unchanged in the valid style, and proposed command lines in the literal
 * style. The constructors only assemble pieces: the caller picks the usage line and writes the
 * result.
 */
#include "cli/errors.hpp"

#include <utility>

#include <mirelo/display_text.hpp>

namespace mirelo::cli {

namespace {

// A piece between apostrophes, its text unescaped.
Styled single_quoted(Style style, std::string_view text) {
    // The text goes in unchanged; callers quoting user input pass it through typed first.
    Styled piece;
    piece.plain("'").styled(style, text).plain("'");
    return piece;
}

// What the user typed, quoted back: in display form, so that no control character in an
// argument reaches the terminal as one, and the message keeps to its lines.
Styled typed(std::string_view argument) { return single_quoted(Style::Invalid, display_text(argument)); }

UsageError message(Styled text, std::vector<Styled> tips, std::optional<Styled> usage) {
    return UsageError{std::move(text), std::move(tips), std::move(usage)};
}

}  // namespace

// Layout, for one tip and a usage: "error: M", blank line, "  tip: T", blank line, "Usage: U",
// blank line, closing line. Without tips or usage, that block and its blank line drop out, but the
// blank line before the closing line always stays.
Styled error_text(const UsageError& error) {
    Styled text;
    text.styled(Style::Error, "error:").plain(" ").append(error.message).plain("\n");
    if (!error.tips.empty()) {
        text.plain("\n");
        for (const Styled& tip : error.tips) {
            text.plain("  ").styled(Style::Valid, "tip:").plain(" ").append(tip).plain("\n");
        }
    }
    if (error.usage) {
        text.plain("\n").styled(Style::Header, "Usage:").plain(" ").append(*error.usage).plain("\n");
    }
    text.plain("\nFor more information, try '").styled(Style::Literal, "--help").plain("'.\n");
    return text;
}

UsageError unrecognized_subcommand(std::string_view name, const std::vector<std::string>& similar,
                                   std::string_view usage_name, Styled usage) {
    // One similar name gives the singular tip, several are joined with ", " in the order given,
    // and none gives no tip at all, not even the one to pass the word as a value.
    std::vector<Styled> tips;
    if (similar.size() == 1) {
        tips.push_back(
            Styled("a similar subcommand exists: ").append(single_quoted(Style::Valid, similar[0])));
    } else if (similar.size() > 1) {
        Styled tip("some similar subcommands exist: ");
        for (std::size_t i = 0; i < similar.size(); ++i) {
            if (i > 0) tip.plain(", ");
            tip.append(single_quoted(Style::Valid, similar[i]));
        }
        tips.push_back(std::move(tip));
    }
    if (!similar.empty()) {
        // For example "mirelo-cli" and "sayy" give "mirelo-cli -- sayy". The word is already in
        // display form, so the whole proposal is quoted without further escaping.
        const std::string proposal = std::string(usage_name) + " -- " + display_text(name);
        tips.push_back(Styled("to pass ")
                           .append(typed(name))
                           .plain(" as a value, use ")
                           .append(single_quoted(Style::Literal, proposal)));
    }
    return message(Styled("unrecognized subcommand ").append(typed(name)), std::move(tips), std::move(usage));
}

UsageError subcommand_after_terminator(std::string_view name, Styled usage) {
    Styled tip("subcommand ");
    // The name matched an existing subcommand, so it is quoted as a tree name rather than through
    // typed.
    tip.append(single_quoted(Style::Valid, name))
        .plain(" exists; to use it, remove the ")
        .append(single_quoted(Style::Invalid, "--"))
        .plain(" before it");
    return message(Styled("unrecognized subcommand ").append(single_quoted(Style::Invalid, name)),
                   {std::move(tip)}, std::move(usage));
}

UsageError unexpected_argument(std::string_view argument, std::vector<Styled> tips, Styled usage) {
    return message(Styled("unexpected argument ").append(typed(argument)).plain(" found"), std::move(tips),
                   std::move(usage));
}

Styled tip_similar_argument(std::string_view option) {
    return Styled("a similar argument exists: ").append(single_quoted(Style::Valid, option));
}

Styled tip_subcommand_option(std::string_view subcommand, std::string_view option) {
    // For example "say" and "--body" give the tip "'say --body' exists".
    const std::string line = std::string(subcommand) + " " + std::string(option);
    return single_quoted(Style::Valid, line).plain(" exists");
}

Styled tip_pass_as_value(std::string_view argument) {
    // Unlike the subcommand tip, the proposal has no command name in front: "-V" gives '-- -V'.
    return Styled("to pass ")
        .append(typed(argument))
        .plain(" as a value, use ")
        .append(single_quoted(Style::Literal, "-- " + display_text(argument)));
}

UsageError used_multiple_times(std::string_view display, Styled usage) {
    return message(Styled("the argument ")
                       .append(single_quoted(Style::Invalid, display))
                       .plain(" cannot be used multiple times"),
                   {}, std::move(usage));
}

UsageError value_required(std::string_view display) {
    return message(Styled("a value is required for ")
                       .append(single_quoted(Style::Invalid, display))
                       .plain(" but none was supplied"),
                   {}, std::nullopt);
}

UsageError unexpected_value(std::string_view value, std::string_view option, Styled usage) {
    return message(Styled("unexpected value ")
                       .append(typed(value))
                       .plain(" for ")
                       .append(single_quoted(Style::Literal, option))
                       .plain(" found; no more were expected"),
                   {}, std::move(usage));
}

UsageError missing_required(const std::vector<std::string>& displays, Styled usage) {
    Styled text("the following required arguments were not provided:");
    for (const std::string& display : displays) {
        // Each display goes on its own line, indented two spaces under the heading, in the order
        // given; an empty list leaves only the heading.
        text.plain("\n  ").styled(Style::Valid, display);
    }
    return message(std::move(text), {}, std::move(usage));
}

UsageError invalid_utf8(Styled usage) {
    return message(Styled("invalid UTF-8 was detected in one or more arguments"), {}, std::move(usage));
}

UsageError plain_usage_error(std::string_view text, Styled usage) {
    // The text is used unstyled, as it stands.
    return message(Styled(text), {}, std::move(usage));
}

}  // namespace mirelo::cli
