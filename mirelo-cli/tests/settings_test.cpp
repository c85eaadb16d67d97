/*
 * Tests the parsers that turn environment values into settings. The worker count must be a plain
 * positive decimal that fits in size_t, and any other value yields an error that quotes it with
 * unprintable bytes escaped. Two backtrace switches are also covered. Each table row runs under
 * SCOPED_TRACE, so a failure names its case.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/settings.hpp"

namespace mirelo::cli {
namespace {

// Zero can double as "refused" because zero itself is refused.
TEST(SettingsTest, WorkerCount) {
    struct Case {
        std::string name;
        std::string value;
        std::size_t expected;  // 0: refused
    };
    // The rows bracket the range: 2^64-1 is accepted, while 2^64 overflows and is refused. Blanks
    // on either side, signs other than a single '+', and non-digits are refused as well.
    const std::vector<Case> cases = {
        {"plain", "4", 4},
        {"plus sign", "+4", 4},
        {"leading zeros", "004", 4},
        {"largest", "18446744073709551615", 18446744073709551615ULL},
        {"zero", "0", 0},
        {"plus zero", "+0", 0},
        {"zeros", "000", 0},
        {"empty", "", 0},
        {"blank before", " 4", 0},
        {"blank after", "4 ", 0},
        {"minus", "-1", 0},
        {"lone plus", "+", 0},
        {"two plus signs", "++4", 0},
        {"letters", "four", 0},
        {"digits and letters", "4x", 0},
        {"two to the 64", "18446744073709551616", 0},
        {"not UTF-8", "4\xFF", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto count = parse_worker_count(c.value.c_str());
        if (c.expected == 0) {
            ASSERT_FALSE(count.has_value());
            // Only the message's start is checked here; its full form is tested next.
            EXPECT_EQ(count.error().find("MIRELO_WORKER_THREADS must be"), 0U);
        } else {
            ASSERT_TRUE(count.has_value());
            EXPECT_EQ(*count, c.expected);
        }
    }
}

TEST(SettingsTest, WorkerCountFailureShowsTheValue) {
    // A double quote inside the value is shown escaped with a backslash.
    EXPECT_EQ(parse_worker_count("a\"b").error(),
              "MIRELO_WORKER_THREADS must be a whole number greater than 0 (an optional '+' and digits), got "
              "\"a\\\"b\"");
    struct Case {
        const char* name;
        const char* value;
        std::string shown;
    };
    // Control characters and bytes that are not valid UTF-8 become lowercase \xNN, and valid UTF-8
    // letters stay as they are. An encoded C1 control becomes its single \xNN code, and a
    // backslash is doubled.
    const Case cases[] = {
        {"tab, stray byte and a letter", "\t\xFF\xC3\xA9", "\"\\x09\\xff\xC3\xA9\""},
        {"screen clear and bell", "\x1b[2J\x07", "\"\\x1b[2J\\x07\""},
        {"C1 control sequence introducer",
         "4\xC2\x9B"
         "2J",
         "\"4\\x9b2J\""},
        {"backslash before a stray byte", "\\\x9B", "\"\\\\\\x9b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(parse_worker_count(c.value).error().ends_with(", got " + c.shown))
            << parse_worker_count(c.value).error();
    }
}

TEST(SettingsTest, UnsetWorkerCountIsOnePerProcessorOnline) {
    // An unset variable falls back to the number of processors online.
    EXPECT_EQ(parse_worker_count(nullptr).value(), static_cast<std::size_t>(sysconf(_SC_NPROCESSORS_ONLN)));
}

TEST(SettingsTest, ErrorBacktrace) {
    struct Case {
        std::string name;
        const char* library;
        const char* general;
        bool expected;
    };
    // The library setting wins whenever it is valid text, and empty text counts as on. A value
    // that is not UTF-8 is ignored, so the general one decides. With neither set, the result is
    // off.
    const std::vector<Case> cases = {
        {"neither", nullptr, nullptr, false},
        {"general on", nullptr, "1", true},
        {"general off", nullptr, "0", false},
        {"general any text", nullptr, "yes", true},
        {"library off wins", "0", "1", false},
        {"library on wins", "1", "0", true},
        {"library not text falls to general", "\xFF", "0", false},
        {"library empty is on", "", "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_backtrace_from(c.library, c.general), c.expected);
    }
}

TEST(SettingsTest, FailureBacktrace) {
    EXPECT_EQ(failure_backtrace_from(nullptr), FailureBacktrace::Off);
    EXPECT_EQ(failure_backtrace_from("0"), FailureBacktrace::Off);
    // Only the exact lowercase "full" gives Full. "FULL", empty and any other text give Short, and
    // "0" or unset give Off.
    EXPECT_EQ(failure_backtrace_from("full"), FailureBacktrace::Full);
    EXPECT_EQ(failure_backtrace_from("1"), FailureBacktrace::Short);
    EXPECT_EQ(failure_backtrace_from("FULL"), FailureBacktrace::Short);
    EXPECT_EQ(failure_backtrace_from(""), FailureBacktrace::Short);
}

}  // namespace
}  // namespace mirelo::cli
