#pragma once
// The report's texts of a measured run: the table on stdout and the one line of follow mode.
#include "report_analysis.h"

#include <string>

namespace report {

// "52.001 ± 0.012 deg", the error to two significant digits.
std::string FormatLatitude(const Latitude& latitude);
// The table printed on stdout.
std::string FormatSummary(const Report& report);
// One line for a screen beside the pendulum.
std::string FormatOneLine(const Report& report);

} // namespace report
