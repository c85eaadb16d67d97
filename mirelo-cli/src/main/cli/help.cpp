/*
 * Turns a command of the tree into text: display_form names one argument, full_usage and
 * given_usage build usage lines, and help_screen puts the about text, the full usage and the
 * aligned Commands, Arguments and Options sections together. Both usage forms end in
 * append_positionals, which lists the positionals in table order and then the subcommand slot.
 * Automatic arguments appear in the Options section and can be named in given_usage, but they
 * never bring in "[OPTIONS]" by themselves.
 */
#include "cli/help.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace mirelo::cli {

namespace {

// Any action other than Store, such as the help and version flags, counts as automatic.
bool is_automatic(const ArgSpec& arg) { return arg.action != Action::Store; }

// The option as usage lines show it: the name in bold, the value name plain.
Styled usage_option(const ArgSpec& arg) {
    Styled piece;
    // Called only for options; when both names exist, the long one is shown.
    if (!arg.long_name.empty()) {
        piece.styled(Style::Literal, "--" + arg.long_name);
    } else {
        piece.styled(Style::Literal, std::string("-") + arg.short_name);
    }
    if (arg.kind != ValueKind::Flag) piece.plain(" <" + arg.value_name + ">");
    return piece;
}

// The tail shared by both usage forms: positionals by position, then the subcommand slot.
void append_positionals(Styled& usage, const CommandSpec& command) {
    for (const ArgSpec& arg : command.args) {
        // Appended: g++ 12 takes `"..." + std::string&&` for an overlapping copy (-Wrestrict).
        if (arg.positional()) usage.plain(std::string(" ").append(display_form(arg)));
    }
    // Only a required subcommand gets a slot; an optional one leaves the usage without it.
    if (command.subcommand_required) usage.plain(" <COMMAND>");
}

struct Entry {
    Styled left;
    std::string help;
};

void append_section(Styled& screen, std::string_view heading, const std::vector<Entry>& entries) {
    // With no entries, the heading is left out too.
    if (entries.empty()) return;
    // Help texts start two columns past the widest left part. For example, left widths 6 and 10
    // get 6 and 2 blanks before their help. An entry without help gets no padding and so no
    // trailing blanks.
    std::size_t widest = 2;
    for (const Entry& entry : entries) widest = std::max(widest, entry.left.width());
    screen.plain("\n").styled(Style::Header, std::string(heading) + ":").plain("\n");
    for (const Entry& entry : entries) {
        screen.plain("  ").append(entry.left);
        if (!entry.help.empty()) {
            screen.plain(std::string(widest + 2 - entry.left.width(), ' ')).plain(entry.help);
        }
        screen.plain("\n");
    }
}

Entry option_entry(const ArgSpec& arg) {
    Styled left;
    if (arg.short_name != '\0') {
        left.styled(Style::Literal, std::string("-") + arg.short_name);
        if (!arg.long_name.empty()) left.plain(", ");
    } else {
        // Four blanks take the place of "-x, ", so "    --stdin" lines up under "-h, --help".
        left.plain("    ");
    }
    if (!arg.long_name.empty()) left.styled(Style::Literal, "--" + arg.long_name);
    if (arg.kind != ValueKind::Flag) left.plain(" <" + arg.value_name + ">");
    return Entry{std::move(left), arg.help};
}

}  // namespace

std::string display_form(const ArgSpec& arg) {
    if (arg.positional()) {
        // A required positional ROOM_PATH gives "<ROOM_PATH>", and an optional repeated MESSAGE
        // gives "[MESSAGE]...". Options never get brackets or "...", whether required or repeated.
        std::string form = arg.required ? "<" + arg.value_name + ">" : "[" + arg.value_name + "]";
        if (arg.repeated) form += "...";
        return form;
    }
    std::string form = arg.long_name.empty() ? std::string("-") + arg.short_name : "--" + arg.long_name;
    if (arg.kind != ValueKind::Flag) form += " <" + arg.value_name + ">";
    return form;
}

Styled full_usage(const CommandSpec& command, std::string_view usage_name) {
    Styled usage;
    usage.styled(Style::Literal, usage_name);
    // "[OPTIONS]" stands only for optional options that are not automatic; required options are
    // spelled out after it, and positionals come last.
    const bool has_optional_option = std::ranges::any_of(command.args, [](const ArgSpec& arg) {
        return !arg.positional() && !arg.required && !is_automatic(arg);
    });
    if (has_optional_option) usage.plain(" [OPTIONS]");
    for (const ArgSpec& arg : command.args) {
        if (!arg.positional() && arg.required) usage.plain(" ").append(usage_option(arg));
    }
    append_positionals(usage, command);
    return usage;
}

Styled given_usage(const CommandSpec& command, std::string_view usage_name,
                   std::span<const std::string> recognised) {
    if (recognised.empty()) return full_usage(command, usage_name);
    // Required options come first, in table order, then the recognised ids in the order given. The
    // pointer check keeps each option once. Ids of positionals or unknown ids are skipped, since
    // append_positionals shows the positionals anyway. This form never writes "[OPTIONS]".
    std::vector<const ArgSpec*> options;
    auto add = [&options](const ArgSpec& arg) {
        if (!arg.positional() && std::ranges::find(options, &arg) == options.end()) {
            options.push_back(&arg);
        }
    };
    for (const ArgSpec& arg : command.args) {
        if (arg.required) add(arg);
    }
    for (const std::string& id : recognised) {
        auto it = std::ranges::find(command.args, id, &ArgSpec::id);
        if (it != command.args.end()) add(*it);
    }
    Styled usage;
    usage.styled(Style::Literal, usage_name);
    for (const ArgSpec* arg : options) usage.plain(" ").append(usage_option(*arg));
    append_positionals(usage, command);
    return usage;
}

Styled help_screen(const CommandSpec& command, std::string_view usage_name) {
    std::vector<Entry> commands;
    // Subcommands are listed with their about text. Sections follow in the order Commands,
    // Arguments, Options, and any empty one is omitted by append_section.
    for (const CommandSpec& sub : command.subcommands) {
        commands.push_back(Entry{Styled().styled(Style::Literal, sub.name), sub.about});
    }
    std::vector<Entry> positionals;
    std::vector<Entry> options;
    for (const ArgSpec& arg : command.args) {
        if (arg.positional()) {
            positionals.push_back(Entry{Styled(display_form(arg)), arg.help});
        } else {
            options.push_back(option_entry(arg));
        }
    }

    Styled screen;
    screen.plain(command.about + "\n\n")
        .styled(Style::Header, "Usage:")
        .plain(" ")
        .append(full_usage(command, usage_name))
        .plain("\n");
    append_section(screen, "Commands", commands);
    append_section(screen, "Arguments", positionals);
    append_section(screen, "Options", options);
    return screen;
}

}  // namespace mirelo::cli
