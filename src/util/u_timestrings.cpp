#include "util/u_timestrings.h"

#include <chrono>
#include <ctime>
#include <fmt/format.h>

namespace {

ClockHook& Hook() {
    static ClockHook hook;
    return hook;
}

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

std::string Two(unsigned v) {
    return fmt::format("{:02d}", v % 100);
}
std::string Milli(unsigned v) {
    return fmt::format("{:3d}", v);
}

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

std::string MyTime_HM() {
    const LocalTime t = ReadClock();
    return Two(t.Hour) + ":" + Two(t.Minute);
}

std::string MyTime2_HM() {
    const LocalTime t = ReadClock();
    return Two(t.Hour) + Two(t.Minute);
}

std::string MyTime_HMS() {
    const LocalTime t = ReadClock();
    return Two(t.Hour) + ":" + Two(t.Minute) + ":" + Two(t.Second);
}

std::string MyTime_HMSMS() {
    const LocalTime t = ReadClock();
    return Two(t.Hour) + ":" + Two(t.Minute) + ":" + Two(t.Second) + "~" + Milli(t.Millisecond);
}

std::string MyTime2_HMSMS() {
    const LocalTime t = ReadClock();
    return Two(t.Hour) + "-" + Two(t.Minute) + "-" + Two(t.Second) + "~" + Milli(t.Millisecond);
}

std::string MyDate() {
    const LocalTime t = ReadClock();
    return Two(t.Year % 100) + "-" + Two(t.Month) + "-" + Two(t.Day);
}

// Date and time are two clock reads, as the stamps have always been built.
std::string DateTimeStamp() {
    std::string date = MyDate();
    return date + "_" + MyTime_HMSMS();
}

std::string DateTimeStamp2() {
    std::string date = MyDate();
    return date + "_" + MyTime2_HM();
}

std::string DateTimeStamp3() {
    std::string date = MyDate();
    return date + "_" + MyTime2_HMSMS();
}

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
