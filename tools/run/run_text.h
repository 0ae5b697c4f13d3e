#pragma once
// The run model's words: its error, times and durations, and text made safe for a terminal.
#include "stamp_time.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace run {

// Any failure that ends a reading or a measurement of the run: unreadable input, bad options, too
// little data.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using stamps::MsPerDay;
using stamps::MsPerHour;

// Without the blanks and tabs around it, nor a line's carriage return.
std::string_view Trim(std::string_view s);
// "2025-02-03 07:04:09" for a time in milliseconds since 2000-01-01 00:00:00.000.
std::string FormatTime(int64_t timeMs);
// "from 2025-02-03 08:00:00 to 14:00:00", the date repeated only when it changes.
std::string FormatRange(int64_t fromMs, int64_t toMs);
// "4.5 s", "12.3 min", "52.93 h" or "76.20 h = 3.2 d", by size.
std::string FormatDuration(int64_t ms);
// The text safe on a terminal: control and non-ASCII bytes escaped, cut after maxChars.
std::string Printable(std::string_view text, size_t maxChars = 120);
// "s" unless n is one.
std::string_view Plural(int64_t n);

} // namespace run
