#include "report.hpp"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <vector>

#include <mirelo/display_text.hpp>

#include "io/write_fully.hpp"

namespace mirelo::cli {

namespace {

constexpr std::string_view k_numbered_indent = "       ";
constexpr std::string_view k_plain_indent = "    ";

void append_indented(std::string& out, const std::string& text, std::string_view indent) {
    for (char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
}

std::string_view trim_end(std::string_view text) {
    const auto last = text.find_last_not_of(" \t\n\r\f\v");
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

}  // namespace

std::string report_text(const ChainedError& error, const std::optional<std::string>& backtrace) {
    // The last guard for outside text that reached an error unescaped: each error's own text in
    // display form, line feeds kept for the layout. Never the assembled report or the trace,
    // which are the program's own.
    std::string out = "Error: ";
    out += display_lines(error.text());
    std::vector<const ChainedError*> causes;
    for (const ChainedError* cause = error.cause(); cause != nullptr; cause = cause->cause())
        causes.push_back(cause);
    if (!causes.empty()) {
        out += "\n\nCaused by:";
        const bool numbered = causes.size() > 1;
        for (std::size_t i = 0; i < causes.size(); ++i) {
            out += '\n';
            if (numbered) {
                std::array<char, 32> index{};
                std::snprintf(index.data(), index.size(), "%5zu: ", i);
                out += index.data();
            } else {
                out += k_plain_indent;
            }
            append_indented(out, display_lines(causes[i]->text()),
                            numbered ? k_numbered_indent : k_plain_indent);
        }
    }
    if (backtrace) {
        out += "\n\nStack backtrace:\n";
        out += trim_end(*backtrace);
    }
    out += '\n';
    return out;
}

void write_report(const GenericError& error) {
    write_fully(STDERR_FILENO, report_text(error.error(), error.backtrace()));
}

}  // namespace mirelo::cli
