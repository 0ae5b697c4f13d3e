// The run model's words: times, durations and terminal-safe text.
#include "run_text.h"

#include <fmt/format.h>

namespace run {

std::string_view Plural(int64_t n) {
    return n == 1 ? "" : "s";
}

// "from 2025-02-03 08:00:00 to 14:00:00", the date repeated only when it changes.
std::string FormatRange(int64_t fromMs, int64_t toMs) {
    // FormatTime puts the date in the first ten characters and a blank in the eleventh, so the
    // time starts at index 11.
    const std::string from = FormatTime(fromMs);
    std::string to = FormatTime(toMs);
    if (from.substr(0, 10) == to.substr(0, 10))
        to = to.substr(11);
    return "from " + from + " to " + to;
}

// The result is a view into the caller's text and is valid only as long as that is.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string FormatTime(int64_t timeMs) {
    const stamps::Civil c = stamps::ToCivil(timeMs);
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", c.Year, c.Month, c.Day, c.Hour, c.Minute,
                       c.Second);
}

std::string FormatDuration(int64_t ms) {
    const double s = static_cast<double>(ms) / 1000.0;
    // The size is chosen before rounding: 119,999 ms still prints as "120.0 s", while 120,000 ms
    // gives "2.0 min" and 7,200,000 ms "2.00 h".
    if (s < 120)
        return fmt::format("{:.1f} s", s);
    if (s < 120 * 60)
        return fmt::format("{:.1f} min", s / 60);
    const double h = s / 3600;
    if (h < 48)
        return fmt::format("{:.2f} h", h);
    return fmt::format("{:.2f} h = {:.1f} d", h, h / 24);
}

std::string Printable(std::string_view text, size_t maxChars) {
    std::string out;
    size_t shown = 0;
    for (const char ch : text) {
        // Tested before each byte, so a text of exactly maxChars gets no dots. The count is of
        // input bytes: an escaped one adds up to four characters but counts once.
        if (shown >= maxChars) {
            out += "...";
            break;
        }
        const auto c = static_cast<unsigned char>(ch);
        // Doubled, so that a backslash in the text cannot be taken for the start of an escape.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c >= 0x7f)
            out += fmt::format("\\x{:02x}", c);
        else
            out += ch;
        ++shown;
    }
    return out;
}

} // namespace run
