/*
 * Checks the small helpers that turn times, ids, bytes and JSON into text and back, and the ones
 * that write files and sleep. Each test stands alone and feeds a helper fixed input, so the
 * expected texts, error messages included, are part of what callers may rely on. Parsers and
 * converters answer bad input with an empty result, while the JSON and file helpers throw
 * SupportError. The time zone is process-wide state: one test sets it and leaves it set.
 */
#include "support/files/AtomicFile.hpp"
#include "support/concurrency/CancellableSleep.hpp"
#include "support/text/PercentCoding.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"
#include "support/time/TimeText.hpp"
#include "support/ids/UUID.hpp"

#include <filesystem>
#include <limits>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

using namespace Support;
namespace fs = std::filesystem;

TEST(TimeText, InternetDateTimeRoundTripsAndTruncates) {
    const auto t = parseInternetDateTime("2026-12-12T11:35:08Z");
    ASSERT_TRUE(t);
    EXPECT_EQ(internetDateTime(*t), "2026-12-12T11:35:08Z");
    // 999 ms past :08 still prints :08: the fraction is cut off, not rounded.
    EXPECT_EQ(internetDateTime(*t + std::chrono::milliseconds(999)), "2026-12-12T11:35:08Z");
    // The offset is subtracted to reach UTC: 12:35:08.250 at +01:00 is 11:35:08.250Z, and printing
    // drops the .250.
    EXPECT_EQ(internetDateTime(*parseInternetDateTime("2026-12-12T12:35:08.250+01:00")),
              "2026-12-12T11:35:08Z");
    // Each text breaks one rule: empty, no time, a day February lacks, no zone, text after the
    // zone, hour 25, a point without digits.
    for (const char* bad : {"", "2026-12-12", "2026-02-30T00:00:00Z", "2026-12-12T11:35:08",
                            "2026-12-12T11:35:08Zx", "2026-12-12T25:00:00Z", "2026-12-12T11:35:08.Z"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseInternetDateTime(bad));
    }
}

TEST(TimeText, LocalDayFollowsTimeZone) {
    // 23:30 UTC is already the next day in Berlin (the suite runs with TZ=Europe/Berlin).
    const auto t = *parseInternetDateTime("2026-12-12T23:30:00Z");
    setenv("TZ", "Europe/Berlin", 1);
    // The C library takes up a changed TZ here, so this must come before the first local
    // conversion.
    tzset();
    EXPECT_EQ(localDay(t), "2026-12-13");
    // Berlin is one hour ahead of UTC in December, so its midnight on the 13th is 23:00Z on the
    // 12th.
    const auto midnight = localMidnight("2026-12-13");
    ASSERT_TRUE(midnight);
    EXPECT_EQ(internetDateTime(*midnight), "2026-12-12T23:00:00Z");
    EXPECT_FALSE(localMidnight("2026-13-01"));
    EXPECT_FALSE(localMidnight("26-12-01"));
}

// The last outside entry is 23:59:00Z on 11 April once its minute of offset is taken off, still
// past the final 23:47:16.
TEST(TimeText, ATimeOutsideWhatTheClockHoldsIsNoTime) {
    // The clock counts nanoseconds in 64 bits, from 1677-09-21T00:12:43.145224192Z to
    // 2262-04-11T23:47:16.854775807Z.
    for (const char* outside : {"0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "1677-09-21T00:12:43.145224191Z",
                                "2262-04-11T23:47:16.854775808Z", "2262-04-12T00:00:00+00:01"}) {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(parseInternetDateTime(outside));
    }
    using Ticks = TimePoint::duration;
    // Both ends belong to the range: these two parse to the exact first and last tick, while one
    // nanosecond further out was refused above.
    EXPECT_EQ(parseInternetDateTime("1677-09-21T00:12:43.145224192Z"), TimePoint(Ticks::min()));
    EXPECT_EQ(parseInternetDateTime("2262-04-11T23:47:16.854775807Z"), TimePoint(Ticks::max()));
    // Written as 12 April, this lies past the end, but the offset brings it back to 23:00:00Z on
    // the 11th. That is 47 min 16 s, or 2836 s, before the last whole second, 9223372036. So the
    // range has to be judged after the offset is applied.
    EXPECT_EQ(parseInternetDateTime("2262-04-12T00:00:00+01:00"),
              TimePoint(std::chrono::seconds(9223372036 - 2836)));

    EXPECT_EQ(timeAfterEpoch(1.5), TimePoint(std::chrono::milliseconds(1500)));
    EXPECT_EQ(timeAfterEpoch(-60), TimePoint(std::chrono::seconds(-60)));
    // 9223372036.9 shares its whole second with the last tick, at .854775807, but lies beyond it,
    // so checking whole seconds alone would let it through. NaN compares false with both limits
    // and must be refused as well.
    for (const double outside : {1e10, -1e10, 9223372036.9, std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(timeAfterEpoch(outside));
    }
    EXPECT_FALSE(localMidnight("9999-12-31"));
    EXPECT_FALSE(localMidnight("0001-01-01"));
}

TEST(UUID, IsUpperCaseAndUnique) {
    const std::string a = newUUID(), b = newUUID();
    EXPECT_NE(a, b);
    // The fixed 4 is the version digit of a random UUID, and 8, 9, A or B is its variant digit.
    EXPECT_TRUE(std::regex_match(
        a, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
}

TEST(PercentCoding, EncodesAndDecodes) {
    // The accented letter is two bytes in UTF-8 and each is encoded by itself. A slash is encoded
    // too, unless the second argument lists it as a character to keep.
    EXPECT_EQ(PercentCoding::encode("a b/\xC3\xA9"), "a%20b%2F%C3%A9");
    EXPECT_EQ(PercentCoding::encode("a/b", "/"), "a/b");
    EXPECT_EQ(PercentCoding::decode("a%20b%2f%C3%A9"), "a b/\xC3\xA9");
    // No digits, one digit, digits that are not hexadecimal, and a byte that decodes but can never
    // occur in UTF-8.
    for (const char* bad : {"%", "%2", "%zz", "%FF"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(PercentCoding::decode(bad));
    }
}

TEST(StrictJSON, AccessorsRefuseOtherTypes) {
    const auto value = StrictJSON::parse(R"({"i":3,"f":3.0,"h":3.5,"b":true,"s":"x","n":null,"big":1e30,)"
                                       R"("min":-9223372036854775808,"under":-9223372036854775809})");
    EXPECT_EQ(StrictJSON::requiredInteger(value, "i"), 3);
    // 3.0 counts as an integer because its fraction is zero; 3.5 under "h" does not.
    EXPECT_EQ(StrictJSON::requiredInteger(value, "f"), 3);
    EXPECT_EQ(StrictJSON::requiredInteger(value, "min"), INT64_MIN);
    // A null and an absent key both give an empty optional instead of an error.
    EXPECT_FALSE(StrictJSON::optionalInteger(value, "n"));
    EXPECT_FALSE(StrictJSON::optionalString(value, "absent"));
    EXPECT_TRUE(StrictJSON::requiredBoolean(value, "b"));
    struct Case {
        const char* name;
        std::function<void()> read;
        const char* text;
    };
    const Case cases[] = {
        {"fraction", [&] { StrictJSON::requiredInteger(value, "h"); }, "'h' is not an integer"},
        {"out of range", [&] { StrictJSON::requiredInteger(value, "big"); }, "'big' is not an integer"},
        {"below the range, rounded to its edge", [&] { StrictJSON::requiredInteger(value, "under"); },
         "'under' is not an integer"},
        {"string as bool", [&] { StrictJSON::requiredBoolean(value, "s"); }, "'s' is not true or false"},
        {"number as string", [&] { StrictJSON::requiredString(value, "i"); }, "'i' is not a string"},
        {"missing", [&] { StrictJSON::requiredString(value, "zz"); }, "'zz' is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.read();
            // Reached only when the read did not throw; without it a reader that accepts the wrong
            // type would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const SupportError& error) {
            EXPECT_EQ(error.description(), c.text);
        }
    }
}

TEST(StrictJSON, HostileInputFailsCleanly) {
    // Nesting this deep must end in an ordinary error; a parser that recursed once per bracket
    // could run out of stack and take the test program down.
    EXPECT_THROW(StrictJSON::parse(std::string(100000, '[')), SupportError);
    EXPECT_THROW(StrictJSON::parse("{\"a\":\"\xFF\"}"), SupportError);
    EXPECT_THROW(StrictJSON::parse("{\"a\":"), SupportError);
    // Brackets inside a string must not count as nesting: this object is one level deep, within
    // the 2 passed here.
    EXPECT_NO_THROW(StrictJSON::parse(R"({"s":"[[[[ not nesting"})", 2));
}

TEST(AtomicFile, WritesReadsAndReportsFailures) {
    const fs::path folder = fs::temp_directory_path() / ("support-test-" + newUUID());
    fs::create_directories(folder);
    const fs::path file = folder / "doc.kelo";
    writeFileAtomically(file, "one");
    writeFileAtomically(file, "two");
    EXPECT_EQ(readWholeFile(file), "two");
    // One entry after two writes: the second replaced the first, and no temporary file stayed
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);
    try {
        // The parent folder is missing and is not created. The message names the file without its
        // folder, followed by the system's reason.
        writeFileAtomically(folder / "missing" / "x.kelo", "x");
        ADD_FAILURE();
    } catch (const SupportError& error) {
        EXPECT_EQ(error.description(), "cannot write 'x.kelo': No such file or directory");
    }
    EXPECT_THROW(readWholeFile(folder / "nothing"), SupportError);
    fs::remove_all(folder);
}

TEST(CancellableSleep, StopsEarly) {
    std::stop_source source;
    EXPECT_TRUE(sleepFor(std::chrono::milliseconds(1), source.get_token()));
    // The stop may arrive before the sleep begins or during it, and both must end it. The source
    // is declared first, so the thread is joined before the source it refers to is destroyed.
    std::jthread stopper([&] { source.request_stop(); });
    // False means the sleep was cut short. A missed stop would hold the test for an hour.
    EXPECT_FALSE(sleepFor(std::chrono::hours(1), source.get_token()));
}
