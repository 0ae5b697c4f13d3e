// Time and date texts through the one clock hook.
#include "util/u_timestrings.h"

#include <chrono>
#include <ctime>
#include <fmt/format.h>

namespace {

// A function's static is built at the first call, so the hook can be set or read even while other
// files' globals are being initialized. It starts empty, which ReadClock takes as the system
// clock.
ClockHook& Hook() {
    static ClockHook hook;
    return hook;
}

// Seconds and milliseconds come from the same reading, so they belong together. tm counts years
// from 1900 and months from 0, hence the two corrections.
LocalTime SystemClock() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    return LocalTime{static_cast<uint16_t>(tm.tm_year + 1900),
                     static_cast<uint16_t>(tm.tm_mon + 1),
                     static_cast<uint16_t>(tm.tm_mday),
                     static_cast<uint16_t>(tm.tm_hour),
                     static_cast<uint16_t>(tm.tm_min),
                     static_cast<uint16_t>(tm.tm_sec),
                     static_cast<uint16_t>(ms)};
}

// The remainder keeps the text at two digits whatever comes in.
std::string Two(unsigned v) {
    return fmt::format("{:02d}", v % 100);
}
// Pads with spaces, not zeros: 7 ms gives two spaces and a 7.
std::string Milli(unsigned v) {
    return fmt::format("{:3d}", v);
}

// Any difference counts, not only an increase, so a minute going from 59 to 0 is reported. The new
// value is stored at once, so each change is reported a single time per state. The fields are
// unsigned 16-bit, so none can equal the -1 mark.
bool Passed(int32_t& prev, int32_t field) {
    if (prev == -1) {
        prev = field;
        return false;
    }
    if (field != prev) {
        prev = field;
        return true;
    }
    return false;
}

} // namespace

void SetClockHook(ClockHook hook) {
    Hook() = std::move(hook);
}

LocalTime ReadClock() {
    return Hook() ? Hook()() : SystemClock();
}

namespace {

std::string HM(const LocalTime& t, const char* sep) {
    return Two(t.Hour) + sep + Two(t.Minute);
}
// With ":" 14:05:09 and 123 ms gives "14:05:09~123"; the "~" stays whatever the separator.
std::string HMSMS(const LocalTime& t, const char* sep) {
    return HM(t, sep) + sep + Two(t.Second) + "~" + Milli(t.Millisecond);
}
// Year first and in two digits: 9 March 2024 is "24-03-09".
std::string Date(const LocalTime& t) {
    return Two(t.Year % 100) + "-" + Two(t.Month) + "-" + Two(t.Day);
}

} // namespace

std::string MyTime_HM() {
    return HM(ReadClock(), ":");
}

std::string MyTime2_HM() {
    return HM(ReadClock(), "");
}

std::string MyTime_HMS() {
    // Held in a local so that the minute and the second come from one reading.
    const LocalTime t = ReadClock();
    return HM(t, ":") + ":" + Two(t.Second);
}

std::string MyTime_HMSMS() {
    return HMSMS(ReadClock(), ":");
}

std::string MyTime2_HMSMS() {
    return HMSMS(ReadClock(), "-");
}

std::string MyDate() {
    return Date(ReadClock());
}

// One clock reading per stamp: two would pair the old date with the new time as midnight passes.
std::string DateTimeStamp() {
    const LocalTime t = ReadClock();
    return Date(t) + "_" + HMSMS(t, ":");
}

std::string DateTimeStamp2() {
    const LocalTime t = ReadClock();
    return Date(t) + "_" + HM(t, "");
}

std::string DateTimeStamp3() {
    const LocalTime t = ReadClock();
    return Date(t) + "_" + HMSMS(t, "-");
}

// The byte counts steps of ten minutes, six to the hour: 100 gives 100 / 6 = 16 and a remainder of
// 4, so "16:40". 143 is the last step of a day, "23:50"; higher values run on past 24 hours.
std::string ByteToTime(uint8_t ByteVal) {
    return Two(ByteVal / 6u) + ":" + Two((ByteVal % 6u) * 10u);
}

bool DayPassed(TimeStringsState& TimeStrings) {
    return Passed(TimeStrings.PrevDay, ReadClock().Day);
}
bool HourPassed(TimeStringsState& TimeStrings) {
    return Passed(TimeStrings.PrevHour, ReadClock().Hour);
}
bool MinutePassed(TimeStringsState& TimeStrings) {
    return Passed(TimeStrings.PrevMinute, ReadClock().Minute);
}
