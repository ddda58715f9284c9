#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace Support {

using TimePoint = std::chrono::system_clock::time_point;

/// ISO 8601 internet date-time in UTC with whole seconds and Z: "2026-12-12T11:35:08Z".
/// Sub-second parts are truncated toward the earlier second.
std::string internetDateTime(TimePoint time);

/// Reads the text `internetDateTime` writes (also with fractional seconds or a numeric
/// offset such as "+01:00"); nullopt for anything else, and for a time outside what the clock
/// holds (it counts nanoseconds in 64 bits: 1677-09-21 to 2262-04-11), such as
/// "0001-01-01T00:00:00Z".
std::optional<TimePoint> parseInternetDateTime(std::string_view text);

/// The time `seconds` after 1970-01-01T00:00:00Z (before it when negative), to the clock's
/// tick; nullopt when `seconds` is not finite or the time lies outside what the clock holds.
std::optional<TimePoint> timeAfterEpoch(double seconds);

/// The day "yyyy-MM-dd" of `time` in the local time zone (TZ).
std::string localDay(TimePoint time);

/// Local midnight at the start of a "yyyy-MM-dd" day; nullopt when the text is not a day or
/// the day lies outside what the clock holds.
std::optional<TimePoint> localMidnight(std::string_view day);

} // namespace Support
