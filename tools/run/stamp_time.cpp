// Civil dates and ISO 8601 for the logs' millisecond times.
#include "stamp_time.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace stamps {

namespace {

// A plain day count with no zone applied, so the same arithmetic serves local and UTC stamps.
constexpr std::chrono::sys_days Epoch = std::chrono::year{2000} / std::chrono::January / 1;

} // namespace

std::optional<int64_t> DaysSince2000(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    // Needed because the conversion to sys_days does not refuse a day past the month's end: 30
    // February 2025 would count as 2 March.
    if (!date.ok())
        return std::nullopt;
    return (sys_days{date} - Epoch).count();
}

std::optional<int64_t> FromCivil(const Civil& c) {
    const std::optional<int64_t> days = DaysSince2000(c.Year, c.Month, c.Day);
    // Second 60 is let through for a leap second and runs into the next minute: 23:59:60 gives the
    // same value as the next midnight.
    if (!days || c.Hour < 0 || c.Hour > 23 || c.Minute < 0 || c.Minute > 59 || c.Second < 0 ||
        c.Second > 60 || c.Milli < 0 || c.Milli > 999)
        return std::nullopt;
    return *days * MsPerDay + ((c.Hour * 60 + c.Minute) * 60 + c.Second) * int64_t{1000} + c.Milli;
}

Civil ToCivil(int64_t timeMs) {
    using namespace std::chrono;
    int64_t days = timeMs / MsPerDay, rest = timeMs % MsPerDay;
    // Division rounds toward zero, so a time before 2000 leaves a negative rest. For -1 ms, days 0
    // and rest -1 become day -1 and 86,399,999, which is 1999-12-31 23:59:59.999.
    if (rest < 0) {
        rest += MsPerDay;
        --days;
    }
    const year_month_day date{Epoch + std::chrono::days{days}};
    const auto secs = static_cast<int>(rest / 1000);
    return Civil{static_cast<int>(date.year()),
                 static_cast<unsigned>(date.month()),
                 static_cast<unsigned>(date.day()),
                 secs / 3600,
                 secs / 60 % 60,
                 secs % 60,
                 static_cast<int>(rest % 1000)};
}

std::string IsoTime(int64_t timeMs) {
    const Civil c = ToCivil(timeMs);
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.Year, c.Month, c.Day, c.Hour, c.Minute,
                       c.Second);
}

std::optional<int64_t> ParseIso(std::string_view text) {
    Civil c;
    char sep = 'T';
    // sscanf needs a terminated string, which a view does not promise.
    const std::string s(text.substr(0, 40));
    const int n = std::sscanf(s.c_str(), "%4d-%2u-%2u%c%2d:%2d:%2d", &c.Year, &c.Month, &c.Day, &sep, &c.Hour,
                              &c.Minute, &c.Second);
    // The separator counts as a field: 3 is a date alone, 6 a time without seconds, 7 a full one.
    // With 4 or 5 the time is cut short and refused. A date alone leaves sep at 'T', which passes
    // the next check.
    if (n != 3 && n < 6)
        return std::nullopt;
    if ((sep != 'T' && sep != ' ') || c.Year < 2000 || c.Year > 2199)
        return std::nullopt;
    if (n == 3)
        c.Hour = c.Minute = c.Second = 0;
    return FromCivil(c);
}

int64_t LocalNowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    ::localtime_r(&ts.tv_sec, &local);
    // tm counts years from 1900 and months from 0. A leap second is held at 59, so the stamp stays
    // within its minute.
    return FromCivil(Civil{local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                           static_cast<unsigned>(local.tm_mday), local.tm_hour, local.tm_min,
                           std::min(local.tm_sec, 59), static_cast<int>(ts.tv_nsec / 1'000'000)})
        .value_or(0);
}

} // namespace stamps
