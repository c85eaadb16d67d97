/*
 * Reads the real-time clock into an Instant and writes an Instant as UTC text
 * "YYYY-MM-DDTHH:MM:SS[.fraction]Z". It converts days to a calendar date by integer arithmetic
 * instead of calling gmtime. Instants whose year needs more than four digits, or whose nanoseconds
 * reach one second, end in a panic instead of producing text.
 */
#include <mirelo/ids.hpp>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <mirelo/panic.hpp>

namespace mirelo {

namespace {

constexpr std::int64_t k_seconds_per_day = 86'400;
// 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z: the instants four year digits can hold.
constexpr std::int64_t k_first_writable = -62'167'219'200;
constexpr std::int64_t k_first_unwritable = 253'402'300'800;

// Within the writable range, year runs from 0 to 9999.
struct CivilDate {
    std::int64_t year;
    unsigned month;  // 1-12
    unsigned day;    // 1-31
};

// Days since 1970-01-01 to a proleptic Gregorian date. The calendar repeats every 400 years
// (146,097 days); counting years from March puts the leap day last, so a year's day number
// gives month and day without a table.
constexpr CivilDate civil_from_days(std::int64_t days) {
    const std::int64_t shifted = days + 719'468;  // days since 0000-03-01
    // Floor division for negative day counts, because C++ division truncates toward zero: shifted
    // -60 gives era -1 rather than 0.
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146'096) / 146'097;
    const std::int64_t day_of_era = shifted - era * 146'097;  // [0, 146096]
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;  // [0, 399]
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Trace for days 0: shifted 719468, era 4, day_of_era 135080, year_of_era 369, day_of_year
    // 306, march_month 10, so day 1, month 1 and year 369 + 1600 + 1 = 1970.
    const std::int64_t march_month = (5 * day_of_year + 2) / 153;  // 0 = March
    const auto day = static_cast<unsigned>(day_of_year - (153 * march_month + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(march_month < 10 ? march_month + 3 : march_month - 9);
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// Writes exactly `width` digits, padded with zeros and dropping higher digits: (7, 2) gives "07".
// The width must be at most 20.
void append_digits(std::string& out, std::uint64_t value, int width) {
    char buffer[20];
    for (int i = width - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, static_cast<std::size_t>(width));
}

}  // namespace

Instant now() {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) {
        panic(std::string("the system clock cannot be read: ") + std::strerror(errno));
    }
    // tv_nsec from a successful call lies in [0, 1e9), so the narrowing keeps its value.
    return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

std::string timestamp_text(Instant instant) {
    // The range check keeps the year in 0..9999, so the unsigned cast and the four-digit write
    // below are exact.
    if (instant.seconds < k_first_writable || instant.seconds >= k_first_unwritable) {
        panic("the time " + std::to_string(instant.seconds) +
              " seconds from 1970-01-01T00:00:00Z has no four-digit year");
    }
    if (instant.nanoseconds >= 1'000'000'000u) {
        panic("a time with " + std::to_string(instant.nanoseconds) + " nanoseconds is not an instant");
    }
    std::int64_t days = instant.seconds / k_seconds_per_day;
    std::int64_t second_of_day = instant.seconds % k_seconds_per_day;
    // A negative remainder means the instant is before midnight of the previous day: -1 second
    // gives days -1 and 86399 seconds, written as 1969-12-31T23:59:59Z.
    if (second_of_day < 0) {
        second_of_day += k_seconds_per_day;
        --days;
    }
    const CivilDate date = civil_from_days(days);
    const auto sod = static_cast<std::uint64_t>(second_of_day);

    std::string out;
    out.reserve(30);
    append_digits(out, static_cast<std::uint64_t>(date.year), 4);
    out += '-';
    append_digits(out, date.month, 2);
    out += '-';
    append_digits(out, date.day, 2);
    out += 'T';
    append_digits(out, sod / 3600, 2);
    out += ':';
    append_digits(out, sod / 60 % 60, 2);
    out += ':';
    append_digits(out, sod % 60, 2);
    // Trailing zeros are trimmed: 120000000 becomes "12" of width 2 and gives ".12", while 1 gives
    // ".000000001". The loop ends because the value is non-zero.
    if (instant.nanoseconds != 0) {
        std::uint32_t fraction = instant.nanoseconds;
        int width = 9;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --width;
        }
        out += '.';
        append_digits(out, fraction, width);
    }
    out += 'Z';
    return out;
}

}  // namespace mirelo
