/*
 * Checks that timestamp_text writes an Instant, in seconds from 1970 plus nanoseconds, as a UTC
 * date and time with a four-digit year and a final Z, and that now reads a plausible clock.
 */
#include <mirelo/ids.hpp>

#include <gtest/gtest.h>

#include <mirelo/panic.hpp>

namespace mirelo {
namespace {

TEST(TimestampTextTest, WritesRfc3339InUtc) {
    struct Case {
        const char* name;
        Instant instant;
        std::string expected;
    };
    // Trailing zeros are dropped from the fraction, and the fraction is left out when it is zero:
    // 500'000'000 nanoseconds give .5, 120'000'000 give .12, and 5 keeps all nine digits.
    // Nanoseconds count forward even from negative seconds, so {-1, 999'999'999} is one nanosecond
    // before the epoch.
    const Case cases[] = {
        {"epoch", {0, 0}, "1970-01-01T00:00:00Z"},
        {"half a second", {0, 500'000'000}, "1970-01-01T00:00:00.5Z"},
        {"twelve hundredths", {0, 120'000'000}, "1970-01-01T00:00:00.12Z"},
        {"five nanoseconds", {0, 5}, "1970-01-01T00:00:00.000000005Z"},
        {"nine digits", {0, 123'456'789}, "1970-01-01T00:00:00.123456789Z"},
        {"time of the RFC example id", {1'645'557'742, 0}, "2022-02-22T19:22:22Z"},
        {"leap day", {1'709'208'000, 0}, "2024-02-29T12:00:00Z"},
        {"day after leap day", {1'709'251'200, 0}, "2024-03-01T00:00:00Z"},
        {"no leap day in 2100", {4'107'542'400, 0}, "2100-03-01T00:00:00Z"},
        {"leap day in 2000", {951'782'400, 0}, "2000-02-29T00:00:00Z"},
        {"last second of 1999", {946'684'799, 0}, "1999-12-31T23:59:59Z"},
        {"first second of 2000", {946'684'800, 0}, "2000-01-01T00:00:00Z"},
        {"last instant of 1969", {-1, 999'999'999}, "1969-12-31T23:59:59.999999999Z"},
        {"year 0000", {-62'167'219'200, 0}, "0000-01-01T00:00:00Z"},
        {"last writable instant", {253'402'300'799, 999'999'999}, "9999-12-31T23:59:59.999999999Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timestamp_text(c.instant), c.expected);
    }
}

// A year past 9999 or before 0000, or nanoseconds of a whole second or more, must panic rather
// than yield text.
TEST(TimestampTextTest, InstantsWithoutFourYearDigitsAreInternalFailures) {
    EXPECT_THROW(timestamp_text({253'402'300'800, 0}), Panic);
    EXPECT_THROW(timestamp_text({-62'167'219'201, 0}), Panic);
    EXPECT_THROW(timestamp_text({0, 1'000'000'000}), Panic);
}

TEST(TimestampTextTest, NowReadsTheSystemClock) {
    const Instant before = now();
    const std::string text = timestamp_text(before);
    EXPECT_GE(before.seconds, 1'700'000'000);
    EXPECT_LT(before.nanoseconds, 1'000'000'000u);
    // The shortest text, such as 1970-01-01T00:00:00Z, has 20 characters. Nine fraction digits and
    // their dot add 10, giving 30.
    EXPECT_GE(text.size(), 20u);
    EXPECT_LE(text.size(), 30u);
    EXPECT_EQ(text.back(), 'Z');
}

}  // namespace
}  // namespace mirelo
