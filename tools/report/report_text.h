#pragma once
// The report's numbers in words: rates, errors and values to the digits their errors give; and the run
// model's names that every stage of the report uses.
#include "run_text.h"

#include <string>

namespace report {

using ReportError = run::Error;
using run::FormatDuration;
using run::FormatRange;
using run::FormatTime;
using run::MsPerDay;
using run::MsPerHour;
using run::Plural;
using run::Printable;
using run::Trim;

// "0.012 deg/h", with at least two significant digits: fits over weeks give errors far below 0.001.
std::string FormatError(double error);
// "-11.850 deg/h".
std::string FormatRate(double rate);
// "+1.234 ± 0.012 deg/h"; a rate with an error of 0.1 or more to the error's two significant digits,
// "-1373.5 ± 6.0 deg/h".
std::string PlusMinus(double rate, double error);
// "-0.04" to one decimal is "0.0", never "-0.0".
std::string Fixed(double value, int decimals);
// Fixed with a "+" before a value that is not negative.
std::string Signed(double value, int decimals);
// The decimals that give an error two significant digits (0 to 9; 3 for no error).
int DecimalsFor(double error);
// "-1373.5 ± 6.0": the error to two significant digits, the value to the same decimals.
std::string Rounded(double value, double error);

} // namespace report
