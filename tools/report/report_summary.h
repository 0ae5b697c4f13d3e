#pragma once
// The report's texts of a measured run: the table on stdout and the one line of follow mode.
#include "report_analysis.h"

#include <cstdint>
#include <optional>
#include <string>

namespace report {

// "52.001 ± 0.012 deg", the error to two significant digits.
std::string FormatLatitude(const Latitude& latitude);
// The table printed on stdout.
std::string FormatSummary(const RunReport& report);
// One line for a screen beside the pendulum; given the time now (UTC, ms since 2000), it tells the age
// of the last record, and that the logs stopped when no record came for a while.
std::string FormatOneLine(const RunReport& report, std::optional<int64_t> nowMs = {});

} // namespace report
