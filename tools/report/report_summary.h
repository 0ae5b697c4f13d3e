#pragma once
// The report's words for a measured run: the sense of turning, the suspension's verdict, the error budget,
// the table on stdout and the one line of follow mode.
#include "report_analysis.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace report {

// "clockwise seen from above" for a negative rate, and so on.
std::string_view SenseText(double rate);
// "Suspension" line of the summary: the verdict in words.
std::string SuspensionText(const SuspensionFit& f);
// The Hall sensors' wobble: not diagnosed, none significant, or which fault and what it did to the rate.
std::string SensorsText(const WobbleFit& f);
// "-11.8530 ± 0.0040 (stat) ± 0.0021 (sys) deg/h, total ± 0.0045 (amplitude 0.0018, g 0.0002,
// suspension 0.0010, console 0.0001); the suspension's own turn -0.0010 taken out"
std::string BudgetText(const Budget& b);
// "First order" line, beyond the suspension's first-order laws: "do not hold: b/a reaches 0.46 (the
// laws need it under 0.2); the suspension's whole own turn, 0.0400 deg/h, is kept as its error: the
// result may be off by that much"
std::string FirstOrderText(const Budget& b);
// "52.001 ± 0.012 (stat) ± 0.005 (sys) deg"
std::string LatitudeText(const Latitude& l);
// "-11.853 ± 0.0040 (stat) ± 0.0021 (sys) deg/h = -11.853 ± 0.0045 deg/h (...)"
std::string FinalText(const FinalRate& f);
// How the final rate stands against the theory: "agrees with it within 3 total errors", ...
std::string CheckText(const FinalRate& f);
// "52.001 ± 0.012 deg", the error to two significant digits.
std::string FormatLatitude(const Latitude& latitude);
// The table printed on stdout.
std::string FormatSummary(const RunReport& report);
// One line for a screen beside the pendulum; given the time now (UTC, ms since 2000), it tells the age
// of the last record, and that the logs stopped when no record came for a while.
std::string FormatOneLine(const RunReport& report, std::optional<int64_t> nowMs = {});

} // namespace report
