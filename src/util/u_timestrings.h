#pragma once
// Time and date texts, stamps and change detectors. Every clock read goes through one hook.
#include <cstdint>
#include <functional>
#include <string>

struct LocalTime {
    uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

using ClockHook = std::function<LocalTime()>;

// An empty hook restores the system's local clock.
void SetClockHook(ClockHook hook);
LocalTime ReadClock();

std::string MyTime_HM();
std::string MyTime2_HM();
std::string MyTime_HMS();
std::string MyTime_HMSMS();
std::string MyTime2_HMSMS();
std::string MyDate();
std::string DateTimeStamp();
std::string DateTimeStamp2();
std::string DateTimeStamp3();
std::string ByteToTime(uint8_t ByteVal);

// What the change detectors last saw; -1 until their first call, which reports no change.
struct TimeStringsState {
    int32_t PrevDay = -1;
    int32_t PrevHour = -1;
    int32_t PrevMinute = -1;
};

bool DayPassed(TimeStringsState& TimeStrings);
bool HourPassed(TimeStringsState& TimeStrings);
bool MinutePassed(TimeStringsState& TimeStrings);
