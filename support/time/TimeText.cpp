/*
 * Converts clock times to and from date text, in UTC and in the local zone. Both parsers check the
 * shape and the calendar first, then count seconds after the epoch and leave the range check to
 * clockTime. UTC parsing does its own day arithmetic, while local days go through the C library,
 * which knows the zone. Input that cannot be read or held comes back as nullopt.
 */
#include "support/time/TimeText.hpp"

#include <charconv>
#include <cmath>
#include <ctime>
#include <fmt/core.h>

namespace Support {
namespace {

// Reads exactly `width` digits. The digit loop is what refuses a sign, since from_chars alone
// would take "-5"; callers ask for at most four digits, so the value fits an int and the result of
// from_chars needs no check.
bool readNumber(std::string_view text, std::size_t at, std::size_t width, int& out) {
    if (at + width > text.size()) return false;
    for (std::size_t i = at; i < at + width; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    std::from_chars(text.data() + at, text.data() + at + width, out);
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date, without the C library's time zone.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last. 1970-01-01 thus becomes year
    // 1969 with era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool validDate(int year, int month, int day) {
    // The month is checked before it indexes the table below.
    if (month < 1 || month > 12 || day < 1) return false;
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int length = lengths[month - 1];
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && leap) length = 29;
    return day <= length;
}

using Ticks = TimePoint::duration;
constexpr long long ticksPerSecond = Ticks::period::den / Ticks::period::num;
// The bound on ticksPerSecond also keeps the divisor in clockTime from becoming zero.
static_assert(Ticks::period::num == 1 && ticksPerSecond <= 1'000'000'000, "the clock ticks in whole parts of a second");

// Whole seconds and nanoseconds (0 to 999,999,999) after the epoch as a clock time; nullopt
// when the sum does not fit the clock's 64-bit count, where the conversion would overflow.
std::optional<TimePoint> clockTime(long long seconds, long long nanoseconds) {
    long long part = nanoseconds / (1'000'000'000 / ticksPerSecond);
    // The earliest time the clock holds is a negative second count that alone would not fit:
    // before the epoch, count from the next second back.
    if (seconds < 0 && part > 0) {
        // With nanosecond ticks the earliest time arrives as -9223372037 s and 145224192 ns. The
        // seconds alone would overflow; as -9223372036 s and -854775808 ns the sum is exactly
        // -2^63.
        ++seconds;
        part -= ticksPerSecond;
    }
    Ticks::rep ticks = 0;
    if (__builtin_mul_overflow(seconds, ticksPerSecond, &ticks) || __builtin_add_overflow(ticks, part, &ticks))
        return std::nullopt;
    return TimePoint(Ticks(ticks));
}

} // namespace

std::optional<TimePoint> timeAfterEpoch(double seconds) {
    if (!std::isfinite(seconds)) return std::nullopt;
    // The scaling happens in double, so a huge value cannot overflow an integer before the range
    // check.
    const double ticks = std::chrono::duration<double, Ticks::period>(std::chrono::duration<double>(seconds)).count();
    // 2^63 itself is out of range; every double below it (and from -2^63 up) converts exactly.
    constexpr double limit = 9223372036854775808.0;
    static_assert(sizeof(Ticks::rep) == 8);
    if (!(ticks >= -limit && ticks < limit)) return std::nullopt;
    return TimePoint(Ticks(static_cast<Ticks::rep>(ticks)));
}

std::string internetDateTime(TimePoint time) {
    // Floor, not a cast that cuts toward zero: half a second before the epoch must read
    // 1969-12-31T23:59:59Z, not 1970-01-01T00:00:00Z.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900, parts.tm_mon + 1,
                       parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::optional<TimePoint> parseInternetDateTime(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Nineteen characters of date and time plus at least one for the zone. The length is tested
    // first because the fixed positions after it are read unchecked.
    if (text.size() < 20 || !readNumber(text, 0, 4, year) || text[4] != '-' ||
        !readNumber(text, 5, 2, month) || text[7] != '-' || !readNumber(text, 8, 2, day) ||
        (text[10] != 'T' && text[10] != 't') || !readNumber(text, 11, 2, hour) || text[13] != ':' ||
        !readNumber(text, 14, 2, minute) || text[16] != ':' || !readNumber(text, 17, 2, second))
        return std::nullopt;
    // Second 60 is let through for leap seconds; the sum below carries it, so 23:59:60 equals
    // 00:00:00 of the next day.
    if (!validDate(year, month, day) || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::size_t at = 19;
    long long nanos = 0;
    if (text[at] == '.') {
        ++at;
        std::size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Digits after the ninth are consumed but dropped, which also keeps nanos from
            // overflowing.
            if (digits < 9) nanos = nanos * 10 + (text[at] - '0');
            ++digits;
            ++at;
        }
        if (digits == 0) return std::nullopt;
        // Scales a short fraction up to nanoseconds: ".5" reads as 5 and is multiplied by ten
        // eight times, giving 500,000,000.
        for (std::size_t i = digits; i < 9; ++i)
            nanos *= 10;
    }
    long long offsetSeconds = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) {
        // UTC
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
        int oh, om;
        if (!readNumber(text, at + 1, 2, oh) || !readNumber(text, at + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is how far the written time is ahead of UTC, so it is subtracted below: 12:00
        // at +01:00 is 11:00 UTC.
        offsetSeconds = (oh * 3600LL + om * 60LL) * (text[at] == '+' ? 1 : -1);
    } else {
        return std::nullopt;
    }
    const long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const long long total = days * 86400 + hour * 3600LL + minute * 60LL + second - offsetSeconds;
    return clockTime(total, nanos);
}

std::string localDay(TimePoint time) {
    const std::time_t t =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm parts{};
    localtime_r(&t, &parts);
    return fmt::format("{:04}-{:02}-{:02}", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

std::optional<TimePoint> localMidnight(std::string_view day) {
    int year = 0, month = 0, date = 0;
    // validDate matters here because mktime would quietly turn February 30 into a day in March.
    if (day.size() != 10 || !readNumber(day, 0, 4, year) || day[4] != '-' || !readNumber(day, 5, 2, month) ||
        day[7] != '-' || !readNumber(day, 8, 2, date) || !validDate(year, month, date))
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = date;
    // A negative value lets mktime find out whether daylight saving time applies on that day.
    parts.tm_isdst = -1;
    const std::time_t t = std::mktime(&parts);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return clockTime(static_cast<long long>(t), 0);
}

} // namespace Support
