/*
 * Parses an argument vector against a command tree into Matches or into an Exit carrying rendered
 * text, a stream and a status. parse_arguments first completes the tree with the automatic help
 * flag, version flag and help subcommand, then Parser::run reads argv from index 1, calling
 * read_command again for each chosen subcommand with a longer usage name. Each argument is routed
 * to an option, the value of a pending option, a subcommand choice or a positional slot, and any
 * step that yields an Exit ends the parse at once. finish then checks for a value still owed,
 * required arguments and a required subcommand before handing back the matched arguments.
 */
#include "cli/engine.hpp"

#include <algorithm>
#include <utility>

#include <mirelo/display_text.hpp>
#include <mirelo/panic.hpp>
#include <mirelo/utf8.hpp>

#include "cli/errors.hpp"
#include "cli/help.hpp"
#include "cli/similar.hpp"

namespace mirelo::cli {

namespace {

// The first "--" switches a command's reading to trailing mode; any later "--" is an ordinary
// value.
constexpr std::string_view k_terminator = "--";

// Arguments without a long name never match, so an empty name finds nothing.
const ArgSpec* find_long(const CommandSpec& command, std::string_view name) {
    auto it = std::ranges::find_if(
        command.args, [name](const ArgSpec& arg) { return !arg.long_name.empty() && arg.long_name == name; });
    return it == command.args.end() ? nullptr : &*it;
}

// A short_name of '\0' means the argument has no short form.
const ArgSpec* find_short(const CommandSpec& command, char32_t name) {
    auto it = std::ranges::find_if(command.args, [name](const ArgSpec& arg) {
        return arg.short_name != '\0' && static_cast<char32_t>(arg.short_name) == name;
    });
    return it == command.args.end() ? nullptr : &*it;
}

const CommandSpec* find_subcommand(const CommandSpec& command, std::string_view name) {
    auto it = std::ranges::find(command.subcommands, name, &CommandSpec::name);
    return it == command.subcommands.end() ? nullptr : &*it;
}

std::vector<std::string> long_names(const CommandSpec& command) {
    std::vector<std::string> names;
    for (const ArgSpec& arg : command.args) {
        if (!arg.long_name.empty()) names.push_back(arg.long_name);
    }
    return names;
}

bool has_positionals(const CommandSpec& command) {
    return std::ranges::any_of(command.args, &ArgSpec::positional);
}

// An argument that is read as an option: "-" or "--" followed by something.
bool looks_like_option(std::string_view argument) {
    // "-" alone and "--" are values; "-x", "--x" and "---" are read as options.
    return argument.size() >= 2 && argument[0] == '-' && argument != k_terminator;
}

// Keeps ids unique and in the order they were first added.
void add_once(std::vector<std::string>& ids, const std::string& id) {
    if (std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
}

// What has been read for the command whose arguments are being read.
struct CommandState {
    const CommandSpec* command;
    std::string usage_name;
    std::vector<MatchedArg> args;         // one per argument of the command, in definition order
    std::vector<std::string> recognised;  // ids in the order first met
    const ArgSpec* pending = nullptr;     // an option waiting for its value in the next argument
    bool trailing = false;                // after the terminator
    std::size_t positionals_taken = 0;

    // Precondition: arg is one of state.command's arguments, since args was built from that list,
    // so the find always succeeds.
    MatchedArg& matched(const ArgSpec& arg) { return *std::ranges::find(args, arg.id, &MatchedArg::id); }
};

class Parser {
public:
    Parser(const CommandSpec& tree, std::span<const std::string> argv, const Terminal& terminal)
        : m_tree(tree), m_argv(argv), m_terminal(terminal), m_invoked(invoked_name(argv, tree.name)) {}

    // Index 0 is the program's path; top is true so that an empty command line shows the help
    // screen.
    Outcome run() { return read_command(m_tree, m_invoked, 1, true); }

private:
    using Step = std::optional<Exit>;  // an exit ends the parse; nothing means read on

    Outcome read_command(const CommandSpec& command, std::string usage_name, std::size_t next, bool top) {
        CommandState state{&command, std::move(usage_name), {}, {}};
        for (const ArgSpec& arg : command.args) state.args.push_back(MatchedArg{arg.id, arg.kind});

        // Only arguments other than the terminator count, so "prog --" is treated like "prog" and
        // gets the help screen on standard error with status 2.
        bool received = false;
        for (; next < m_argv.size(); ++next) {
            const std::string& argument = m_argv[next];
            if (!state.trailing && argument == k_terminator) {
                state.trailing = true;
                continue;
            }
            received = true;
            Step step;
            // Options are checked before a pending value, so "--room --speaker" reads "--speaker"
            // as an option and fails because --room still wants its value. After the terminator a
            // pending option is not fed; the argument goes to a subcommand or positional slot and
            // finish reports the missing value.
            if (!state.trailing && looks_like_option(argument)) {
                step = option(state, argument, next);
            } else if (state.pending != nullptr && !state.trailing) {
                const ArgSpec& pending = *std::exchange(state.pending, nullptr);
                step = take_value(state, pending, argument);
            } else if (!command.subcommands.empty()) {
                // A command with subcommands takes its first non-option argument as the
                // subcommand's name and hands the rest of argv to it, so this level never reaches
                // finish.
                return choose_subcommand(state, argument, next);
            } else {
                step = positional(state, argument);
            }
            if (step) return std::move(*step);
        }
        if (top && !received) return show(help_screen(command, state.usage_name), Stream::Err, 2);
        return finish(state);
    }

    Step option(CommandState& state, std::string_view argument, std::size_t index) {
        // looks_like_option guarantees at least two bytes, so argument[1] exists; "---x" becomes
        // the long name "-x".
        if (argument[1] == '-') return long_option(state, argument.substr(2), index);
        return short_group(state, argument.substr(1));
    }

    Step long_option(CommandState& state, std::string_view body, std::size_t index) {
        // Splits at the first '=': "--a=b=c" gives name "a" and value "b=c"; without '=' the whole
        // body is the name.
        const std::size_t equals = body.find('=');
        const std::string_view name = body.substr(0, equals);
        // A name that is not valid UTF-8 is treated as unknown and shown in lossy form.
        const ArgSpec* arg = is_valid_utf8(name) ? find_long(*state.command, name) : nullptr;
        if (arg == nullptr) return unknown_long(state, lossy_utf8(name), index);
        // A known option met while another waits for its value fails on the waiting one.
        if (state.pending != nullptr) return fail(value_required(display_form(*state.pending)));
        if (equals != std::string_view::npos) {
            const std::string_view value = body.substr(equals + 1);
            if (arg->kind != ValueKind::Flag) return take_value(state, *arg, value);
            // Works on a copy so that the usage line shows the flag as given without changing what
            // has been recognised.
            std::vector<std::string> recognised = state.recognised;
            add_once(recognised, arg->id);
            return fail(unexpected_value(lossy_utf8(value), "--" + arg->long_name,
                                         given_usage(*state.command, state.usage_name, recognised)));
        }
        if (arg->kind == ValueKind::Flag) return flag(state, *arg);
        // The value comes from the next argument, taken by read_command's pending branch.
        state.pending = arg;
        return std::nullopt;
    }

    // Reads "-abc" one code point at a time. With flag -q and valued -r, "-qrvalue" sets q and
    // gives r "value", "-qr=x" gives r "x", and "-qr" leaves r waiting for the next argument.
    Step short_group(CommandState& state, std::string_view group) {
        while (!group.empty()) {
            const Utf8Char character = decode_utf8_char(group);
            // Appended: g++ 12 takes `"-" + std::string&&` for an overlapping copy (-Wrestrict).
            if (!character.valid) return unknown_short(state, std::string("-").append(lossy_utf8(group)));
            const ArgSpec* arg = find_short(*state.command, character.code_point);
            if (arg == nullptr) {
                return unknown_short(state, std::string("-").append(group.substr(0, character.length)));
            }
            if (state.pending != nullptr) {
                return fail(value_required(display_form(*state.pending)));
            }
            group.remove_prefix(character.length);
            if (arg->kind == ValueKind::Flag) {
                // A flag can end the parse here with help, version or a repeat error.
                if (Step step = flag(state, *arg)) return step;
                continue;
            }
            if (group.empty()) {
                state.pending = arg;
                return std::nullopt;
            }
            // Only one '=' is dropped: "-r==x" gives r the value "=x".
            if (group.front() == '=') group.remove_prefix(1);
            return take_value(state, *arg, group);
        }
        return std::nullopt;
    }

    Step flag(CommandState& state, const ArgSpec& arg) {
        switch (arg.action) {
            // Help and version end the parse on standard output with status 0, before anything is
            // recorded.
            case Action::Help: return show(help_screen(*state.command, state.usage_name), Stream::Out, 0);
            case Action::Version:
                // An absent version gives "name \n", with a trailing space.
                return show(Styled(m_tree.name + " " + m_tree.version.value_or("") + "\n"), Stream::Out, 0);
            case Action::Store: break;
        }
        MatchedArg& matched = state.matched(arg);
        // A second use of a flag that is not repeated is an error; repeated flags only stay
        // present.
        if (matched.present && !arg.repeated) return fail_multiple(state, arg);
        matched.present = true;
        add_once(state.recognised, arg.id);
        return std::nullopt;
    }

    Step take_value(CommandState& state, const ArgSpec& arg, std::string_view value) {
        MatchedArg& matched = state.matched(arg);
        if (matched.present && !arg.repeated) return fail_multiple(state, arg);
        // Text values must be valid UTF-8; Path values may be any bytes but not empty.
        if (arg.kind == ValueKind::Text && !is_valid_utf8(value)) {
            return fail(invalid_utf8(full_usage(*state.command, state.usage_name)));
        }
        if (arg.kind == ValueKind::Path && value.empty()) {
            return fail(value_required(display_form(arg)));
        }
        matched.present = true;
        matched.values.emplace_back(value);
        add_once(state.recognised, arg.id);
        return std::nullopt;
    }

    // Slots are collected in definition order on each call: the k-th positional fills the k-th
    // slot, and extra ones go to the last slot only when it is repeated.
    Step positional(CommandState& state, std::string_view argument) {
        std::vector<const ArgSpec*> slots;
        for (const ArgSpec& arg : state.command->args) {
            if (arg.positional()) slots.push_back(&arg);
        }
        const ArgSpec* slot = nullptr;
        if (state.positionals_taken < slots.size()) {
            slot = slots[state.positionals_taken++];
        } else if (!slots.empty() && slots.back()->repeated) {
            slot = slots.back();
        }
        if (slot == nullptr) {
            return fail(
                unexpected_argument(lossy_utf8(argument), {}, full_usage(*state.command, state.usage_name)));
        }
        return take_value(state, *slot, argument);
    }

    Outcome choose_subcommand(CommandState& state, std::string_view argument, std::size_t index) {
        const CommandSpec& command = *state.command;
        // A name that is not valid UTF-8 never matches a subcommand.
        const CommandSpec* sub = is_valid_utf8(argument) ? find_subcommand(command, argument) : nullptr;
        // A real subcommand name after the terminator is refused rather than read as a value.
        if (sub != nullptr && state.trailing) {
            return fail_now(subcommand_after_terminator(argument, full_usage(command, state.usage_name)));
        }
        if (sub == nullptr) {
            const std::string shown = lossy_utf8(argument);
            std::vector<std::string> names;
            for (const CommandSpec& candidate : command.subcommands) names.push_back(candidate.name);
            return fail_now(unrecognized_subcommand(shown, similar_names(shown, names), state.usage_name,
                                                    full_usage(command, state.usage_name)));
        }
        // The help subcommand takes the remaining arguments as a subcommand path, and the usage
        // name stays the parent's, so "prog help say" shows the help of "prog say".
        if (sub->shows_help) return show_help_of(command, state.usage_name, index + 1);
        Outcome outcome = read_command(*sub, state.usage_name + " " + sub->name, index + 1, false);
        // Each enclosing level overwrites the name, so the name kept is the subcommand chosen
        // directly under the top command.
        if (auto* matches = std::get_if<Matches>(&outcome)) matches->subcommand = sub->name;
        return outcome;
    }

    // The automatic `help` subcommand: the rest of the line names a path of subcommands.
    Outcome show_help_of(const CommandSpec& parent, std::string usage_name, std::size_t next) {
        const CommandSpec* command = &parent;
        // An unknown name on the path fails with no suggestions; an empty path shows the parent's
        // own help.
        for (; next < m_argv.size(); ++next) {
            const std::string& name = m_argv[next];
            const CommandSpec* sub = is_valid_utf8(name) ? find_subcommand(*command, name) : nullptr;
            if (sub == nullptr) {
                return fail_now(unrecognized_subcommand(lossy_utf8(name), {}, usage_name,
                                                        full_usage(*command, usage_name)));
            }
            command = sub;
            usage_name += " " + sub->name;
        }
        return show(help_screen(*command, usage_name), Stream::Out, 0);
    }

    Step unknown_long(CommandState& state, const std::string& name, std::size_t index) {
        const CommandSpec& command = *state.command;
        // The suggested option counts as given in the usage line.
        std::vector<std::string> recognised = state.recognised;
        std::vector<Styled> tips;
        // Tips are tried in order: a similar long option of this command, a similar option of a
        // subcommand named later on the line, then passing the text as a value when the command
        // takes positionals.
        if (auto similar = most_similar_name(name, long_names(command))) {
            tips.push_back(tip_similar_argument("--" + *similar));
            // The similar name came from long_names, so find_long always finds it here.
            add_once(recognised, find_long(command, *similar)->id);
        } else if (auto offer = later_subcommand_option(command, name, index + 1)) {
            tips.push_back(tip_subcommand_option(offer->first, "--" + offer->second));
        } else if (has_positionals(command)) {
            tips.push_back(tip_pass_as_value("--" + name));
        }
        return fail(unexpected_argument("--" + name, std::move(tips),
                                        given_usage(command, state.usage_name, recognised)));
    }

    // The first subcommand named after the unknown option that has a long option similar to
    // it, with that option's name.
    std::optional<std::pair<std::string, std::string>> later_subcommand_option(const CommandSpec& command,
                                                                               const std::string& name,
                                                                               std::size_t next) const {
        // Only arguments after the unknown option are searched, and the first subcommand with a
        // similar option wins.
        for (; next < m_argv.size(); ++next) {
            const CommandSpec* sub = find_subcommand(command, m_argv[next]);
            if (sub == nullptr) continue;
            if (auto similar = most_similar_name(name, long_names(*sub))) {
                return std::pair{sub->name, *similar};
            }
        }
        return std::nullopt;
    }

    Step unknown_short(CommandState& state, const std::string& shown) {
        std::vector<Styled> tips;
        if (has_positionals(*state.command)) tips.push_back(tip_pass_as_value(shown));
        return fail(
            unexpected_argument(shown, std::move(tips), full_usage(*state.command, state.usage_name)));
    }

    Step fail_multiple(CommandState& state, const ArgSpec& arg) {
        return fail(used_multiple_times(display_form(arg), full_usage(*state.command, state.usage_name)));
    }

    Outcome finish(CommandState& state) {
        const CommandSpec& command = *state.command;
        // An option left waiting at the end of the line, such as a final "--room", fails first.
        if (state.pending != nullptr) return fail_now(value_required(display_form(*state.pending)));

        std::vector<std::string> missing;
        std::vector<std::string> counted = state.recognised;
        // Named options are reported before positionals; each missing id is also counted so the
        // usage line shows it.
        auto report = [&](bool positional) {
            for (const ArgSpec& arg : command.args) {
                if (arg.required && arg.positional() == positional && !state.matched(arg).present) {
                    missing.push_back(display_form(arg));
                    counted.push_back(arg.id);
                }
            }
        };
        report(false);
        report(true);
        if (!missing.empty()) {
            return fail_now(missing_required(missing, given_usage(command, state.usage_name, counted)));
        }
        // Reached only when no subcommand was named, since choose_subcommand returns without
        // coming back here.
        if (command.subcommand_required) {
            return fail_now(plain_usage_error("a subcommand is required but one was not provided",
                                              full_usage(command, state.usage_name)));
        }
        // The subcommand name is left empty here; choose_subcommand fills it in on the way out.
        return Matches{{}, std::move(state.args)};
    }

    // Colour is decided for the stream the text goes to, so help on standard output and errors on
    // standard error can differ.
    Exit show(const Styled& text, Stream stream, int status) const {
        return Exit{text.render(m_terminal.colour(stream)), stream, status};
    }
    Exit fail_now(const UsageError& error) const { return show(error_text(error), Stream::Err, 2); }
    // The same exit wrapped as a Step, so option handlers can return it and end the parse.
    Step fail(const UsageError& error) const { return fail_now(error); }

    const CommandSpec& m_tree;
    std::span<const std::string> m_argv;
    const Terminal& m_terminal;
    std::string m_invoked;
};

ArgSpec help_flag() {
    return ArgSpec{.id = "help",
                   .short_name = 'h',
                   .long_name = "help",
                   .kind = ValueKind::Flag,
                   .help = "Print help",
                   .action = Action::Help};
}

ArgSpec version_flag() {
    return ArgSpec{.id = "version",
                   .short_name = 'V',
                   .long_name = "version",
                   .kind = ValueKind::Flag,
                   .help = "Print version",
                   .action = Action::Version};
}

CommandSpec help_subcommand() {
    return CommandSpec{
        .name = "help",
        .about = "Print this message or the help of the given subcommand(s)",
        .help_flag = false,
        .args = {ArgSpec{.id = "subcommand",
                         .value_name = "COMMAND",
                         .repeated = true,
                         .help = "Print help for the subcommand(s)"}},
        .shows_help = true,
    };
}

}  // namespace

// Gives only the first value of a repeated argument; nullopt when it took none.
std::optional<std::string> Matches::value(std::string_view id, ValueKind kind) const {
    const MatchedArg& arg = find(id, kind);
    if (arg.values.empty()) return std::nullopt;
    return arg.values.front();
}

std::vector<std::string> Matches::values(std::string_view id, ValueKind kind) const {
    return find(id, kind).values;
}

bool Matches::flag(std::string_view id) const { return find(id, ValueKind::Flag).present; }

// An id missing from the definition, or asked for with another kind, panics rather than returning
// a default.
const MatchedArg& Matches::find(std::string_view id, ValueKind kind) const {
    auto it = std::ranges::find(args, id, &MatchedArg::id);
    if (it == args.end()) {
        panic("Mismatch between definition and access of `" + std::string(id) + "`. Unknown argument");
    }
    if (it->kind != kind) {
        panic("Mismatch between definition and access of `" + std::string(id) +
              "`. Could not downcast to the requested type");
    }
    return *it;
}

Outcome parse_arguments(const CommandSpec& tree, std::span<const std::string> argv,
                        const Terminal& terminal) {
    // The tree is copied and completed with the automatic arguments on every call, so the caller's
    // tree is never changed.
    const CommandSpec complete = with_automatic_arguments(tree);
    return Parser(complete, argv, terminal).run();
}

// Builds the plain usage error for message under the top command's usage line, on standard error
// with status 2.
Exit refuse_command_line(const CommandSpec& tree, std::string_view message, const Terminal& terminal) {
    const CommandSpec complete = with_automatic_arguments(tree);
    const Styled text = error_text(plain_usage_error(message, full_usage(complete, complete.name)));
    return Exit{text.render(terminal.colour(Stream::Err)), Stream::Err, 2};
}

// Examples: "/usr/bin/prog" gives "prog", "dir/prog/" and "prog/." give "prog", while "", "/",
// "a/.." and a name that is not valid UTF-8 give the fallback.
std::string invoked_name(std::span<const std::string> argv, std::string_view fallback) {
    if (argv.empty()) return std::string(fallback);
    // The last component that names something: trailing separators and "." are skipped, and a
    // path that ends in ".." names no file.
    std::string_view path = argv.front();
    std::string_view last;
    while (!path.empty()) {
        const std::size_t slash = path.rfind('/');
        const std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        if (component.empty() || component == ".") continue;
        last = component;
        break;
    }
    if (last.empty() || last == ".." || !is_valid_utf8(last)) return std::string(fallback);
    // Whoever started the program chose this text: it is shown as any other argument is.
    return display_text(last);
}

// Subcommands are completed first, so each level gets the automatic arguments its own spec asks
// for; the help subcommand goes after the others, and the help flag before the version flag at the
// end of the arguments.
CommandSpec with_automatic_arguments(CommandSpec command) {
    for (CommandSpec& sub : command.subcommands) sub = with_automatic_arguments(std::move(sub));
    if (command.help_subcommand) command.subcommands.push_back(help_subcommand());
    if (command.help_flag) command.args.push_back(help_flag());
    if (command.version) command.args.push_back(version_flag());
    return command;
}

}  // namespace mirelo::cli
