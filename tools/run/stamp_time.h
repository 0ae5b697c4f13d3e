#pragma once
// Times as the logs give them: milliseconds since 2000-01-01 00:00:00 of the clock that stamped them,
// to and from civil dates (through <chrono>) and ISO 8601. The one place that counts days.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stamps {

inline constexpr int64_t MsPerHour = 3'600'000;
inline constexpr int64_t MsPerDay = 24 * MsPerHour;

struct Civil {
    int Year = 2000;
    unsigned Month = 1, Day = 1;
    int Hour = 0, Minute = 0, Second = 0, Milli = 0;
};

// Days since 2000-01-01 of a date, none when there is no such date (30 February).
std::optional<int64_t> DaysSince2000(int year, unsigned month, unsigned day);
// A valid civil time as ms since 2000; none when the date or time is not one.
std::optional<int64_t> FromCivil(const Civil& c);
Civil ToCivil(int64_t timeMs);

// "2025-02-03T07:04:09", and back: seconds and the "T" (or a blank) are optional, a date alone is
// its midnight.
std::string IsoTime(int64_t timeMs);
std::optional<int64_t> ParseIso(std::string_view text);

// This machine's local wall clock now, as the console would stamp it.
int64_t LocalNowMs();

} // namespace stamps
