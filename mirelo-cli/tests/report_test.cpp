/*
 * Checks the text that report_text lays out for an error chain and an optional backtrace.
 * ChainError turns a list of texts into a linked chain of causes, which each case passes to
 * report_text before comparing the whole output. The cases cover numbering of causes, indenting of
 * lines inside causes, trimming of the trace, and turning controls in error texts into escape
 * codes while leaving the trace's own text unchanged.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report.hpp"

namespace mirelo::cli {
namespace {

// An error whose chain of causes is given as texts, outermost first.
class ChainError final : public ChainedError {
public:
    // Keeps the first text as its own and builds the rest into a nested ChainError, so {"top",
    // "a", "b"} becomes three links. The vector must not be empty, because front() is read before
    // any check.
    explicit ChainError(std::vector<std::string> texts) : m_text(texts.front()) {
        texts.erase(texts.begin());
        if (!texts.empty()) m_cause = std::make_unique<ChainError>(std::move(texts));
    }
    std::string text() const override { return m_text; }
    std::string debug() const override { return "ChainError(" + m_text + ")"; }
    // Once the texts run out, m_cause stays empty and this returns null, marking the last link.
    const ChainedError* cause() const override { return m_cause.get(); }

private:
    std::string m_text;
    std::unique_ptr<ChainError> m_cause;
};

TEST(ReportTest, Layout) {
    struct Case {
        std::string name;
        std::vector<std::string> chain;
        std::optional<std::string> trace;
        std::string expected;
    };
    // The expected texts show the trace losing trailing blanks and blank lines ("  1: g \n\n"
    // becomes "  1: g\n"). A trace holding only blanks still prints its heading.
    const std::vector<Case> cases = {
        {"no cause", {"top"}, std::nullopt, "Error: top\n"},
        {"line break in the error itself is not indented", {"one\ntwo"}, std::nullopt, "Error: one\ntwo\n"},
        {"one cause, no index", {"top", "why"}, std::nullopt, "Error: top\n\nCaused by:\n    why\n"},
        {"two causes, numbered",
         {"top", "a", "b"},
         std::nullopt,
         "Error: top\n\nCaused by:\n    0: a\n    1: b\n"},
        {"multi-line single cause, four blanks",
         {"top", "a\nb"},
         std::nullopt,
         "Error: top\n\nCaused by:\n    a\n    b\n"},
        {"multi-line numbered cause, seven blanks",
         {"top", "a\nb", "c"},
         std::nullopt,
         "Error: top\n\nCaused by:\n    0: a\n       b\n    1: c\n"},
        {"cause ending in a line break leaves a line of blanks",
         {"top", "a\n", "c"},
         std::nullopt,
         "Error: top\n\nCaused by:\n    0: a\n       \n    1: c\n"},
        {"single cause ending in a line break",
         {"top", "a\n"},
         std::nullopt,
         "Error: top\n\nCaused by:\n    a\n    \n"},
        {"trace without causes",
         {"top"},
         "  0: f\n  1: g \n\n",
         "Error: top\n\nStack backtrace:\n  0: f\n  1: g\n"},
        {"trace after causes",
         {"top", "a"},
         "  0: f",
         "Error: top\n\nCaused by:\n    a\n\nStack backtrace:\n  0: f\n"},
        {"empty trace keeps the heading", {"top"}, " \n", "Error: top\n\nStack backtrace:\n\n"},
        {"controls in the error as codes",
         {"a\x1b[2J\x1b]0;t\x07\tb"},
         std::nullopt,
         "Error: a\\x1b[2J\\x1b]0;t\\x07\\x09b\n"},
        {"controls in a cause as codes, its lines still indented",
         {"top",
          "a\xc2\x9b"
          "2J\nb\r",
          "c\x9b\xff"},
         std::nullopt,
         "Error: top\n\nCaused by:\n    0: a\\x9b2J\n       b\\x0d\n    1: c\\x9b\\xff\n"},
        {"a text already in display form is unchanged",
         {"top \\x1b", "why \\x9b \\ \xc3\xa9"},
         std::nullopt,
         "Error: top \\x1b\n\nCaused by:\n    why \\x9b \\ \xc3\xa9\n"},
        {"the trace is the program's own and kept as written",
         {"top"},
         "  0: f\tg",
         "Error: top\n\nStack backtrace:\n  0: f\tg\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh chain is built for each case from its texts, so no case shares state with
        // another.
        EXPECT_EQ(report_text(ChainError(c.chain), c.trace), c.expected);
    }
}

// Causes are numbered with the index right-aligned in five columns, so "    0:" and "   10:" both
// put the colon in the sixth column.
TEST(ReportTest, ElevenCausesKeepAFiveColumnIndex) {
    std::vector<std::string> chain = {"top"};
    for (int i = 0; i < 11; ++i) chain.push_back("cause " + std::to_string(i));
    std::string expected = "Error: top\n\nCaused by:";
    for (int i = 0; i < 10; ++i) expected += "\n    " + std::to_string(i) + ": cause " + std::to_string(i);
    expected += "\n   10: cause 10\n";
    EXPECT_EQ(report_text(ChainError(chain), std::nullopt), expected);
}

}  // namespace
}  // namespace mirelo::cli
