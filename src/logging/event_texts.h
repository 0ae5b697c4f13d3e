#pragma once
// The console's own messages in the event log, written by the console and read back by the report and
// the web page: one spelling for both.
#include <string_view>

namespace events {

inline constexpr std::string_view TalkOn = "Talk On";
inline constexpr std::string_view TalkOff = "Talk Off";
inline constexpr std::string_view DriveEnabled = "Drive Enabled";
inline constexpr std::string_view DriveDisabled = "Drive Disabled";
inline constexpr std::string_view ForceResync = "ForceResync";
inline constexpr std::string_view ClearCompass = "ClearCompass Click";
inline constexpr std::string_view MissedCenter = "Center Pass Missed";
inline constexpr std::string_view MissedRim1 = "Missed Rim_1";
inline constexpr std::string_view MissedRim2 = "Missed Rim_2";
inline constexpr std::string_view HeapChanged = "Change found in Heap properties:";
inline constexpr int HeapLines = 5; // the properties listed after it, each "Name was: ... diff: ..."
// The controller went silent while talking, and answered again ("Reports again after 12.3 s").
inline constexpr std::string_view NoReports = "No reports from the controller";
inline constexpr std::string_view ReportsAgain = "Reports again after ";
inline constexpr std::string_view ReportsAgainUnit = " s";
// A parameter block: this line, "Name: value" lines, then a line of stars.
inline constexpr std::string_view SettingsStart = "Changed Settings";
inline constexpr std::string_view SettingsEnd = "****************************************";
// A set's banner and an operator mark in the data log start so.
inline constexpr std::string_view MarkStart = "** ";

} // namespace events
