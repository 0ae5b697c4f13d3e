#pragma once
// The report's words and numbers: its error, times, durations, rates and errors, and text made safe for
// a terminal.
#include "stamp_time.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace report {

// Any failure that ends the report: unreadable input, bad options, too little data.
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using stamps::MsPerDay;
using stamps::MsPerHour;

// "2025-02-03 07:04:09" for a time in milliseconds since 2000-01-01 00:00:00.000.
// Without the blanks and tabs around it, nor a line's carriage return.
std::string_view Trim(std::string_view s);
std::string FormatTime(int64_t timeMs);
// "from 2025-02-03 08:00:00 to 14:00:00", the date repeated only when it changes.
std::string FormatRange(int64_t fromMs, int64_t toMs);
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
// "4.5 s", "12.3 min", "52.93 h" or "76.20 h = 3.2 d", by size.
std::string FormatDuration(int64_t ms);
// The text safe on a terminal: control and non-ASCII bytes escaped, cut after maxChars.
std::string Printable(std::string_view text, size_t maxChars = 120);
// "s" unless n is one.
std::string_view Plural(int64_t n);

} // namespace report
