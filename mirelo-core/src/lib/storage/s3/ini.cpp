/*
 * Splits INI text into sections of key-to-value maps one line at a time, with LF as the line end,
 * so a CR before it is trimmed as a blank. A [name] line chooses the section that later key =
 * value lines go into. Lines before any header, lines without '=', comments and indented lines are
 * dropped.
 */
#include "storage/s3/ini.hpp"

namespace mirelo::storage::s3 {

namespace {

// LF is left out because lines are already split at it.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

IniSections parse_ini(std::string_view text) {
    IniSections sections;
    std::map<std::string, std::string>* current = nullptr;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        // The last line needs no LF; without one the loop ends after it.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        // raw is non-empty here because line is; an indented line is dropped even when it looks
        // like a header or key.
        if (is_blank(raw.front())) continue;  // continuation of a nested setting
        if (line.front() == '[') {
            const auto close = line.find(']');
            // A header with no ']' sets current to null, so keys are dropped until the next good
            // header; "[ default ]" selects "default", created even if no keys follow.
            current = close == std::string_view::npos
                          ? nullptr
                          : &sections[std::string(trim(line.substr(1, close - 1)))];
            continue;
        }
        const auto equals = line.find('=');
        // Only the first '=' splits, so "a = b=c" stores a -> "b=c".
        if (current == nullptr || equals == std::string_view::npos) continue;
        (*current)[std::string(trim(line.substr(0, equals)))] = std::string(trim(line.substr(equals + 1)));
    }
    return sections;
}

}  // namespace mirelo::storage::s3
