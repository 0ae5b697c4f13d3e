// The report's words and numbers: times, durations, rates, errors and terminal-safe text.
#include "report_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace report {

std::string FormatRate(double rate) {
    return fmt::format("{:.3f} deg/h", rate);
}

std::string FormatError(double error) {
    int decimals = 3;
    // Below 0.01 the decimals grow with smallness: 0.00012 has a floored logarithm of -4, so 5
    // decimals. Zero, negative and NaN errors keep three.
    if (error > 0 && error < 0.01)
        decimals = std::min(9, 1 - static_cast<int>(std::floor(std::log10(error))));
    return fmt::format("{:.{}f} deg/h", error, decimals);
}

std::string Fixed(double value, int decimals) {
    std::string s = fmt::format("{:.{}f}", value, decimals);
    // A value that rounds to zero has no sign.
    if (s.front() == '-' && s.find_first_not_of("0.", 1) == std::string::npos)
        s.erase(0, 1);
    return s;
}

std::string Signed(double value, int decimals) {
    std::string s = Fixed(value, decimals);
    return s.front() == '-' ? s : "+" + s;
}

int DecimalsFor(double error) {
    // The negated comparison also catches NaN, which must not reach the logarithm and the cast to
    // int.
    if (!(error > 0) || !std::isfinite(error))
        return 3;
    // 6.0 gives 1 decimal and 0.012 gives 3; 250 would give -1 and is held at 0.
    return std::clamp(1 - static_cast<int>(std::floor(std::log10(error))), 0, 9);
}

std::string Rounded(double value, double error) {
    const int decimals = DecimalsFor(error);
    return fmt::format("{} \u00b1 {}", Fixed(value, decimals), Fixed(error, decimals));
}

std::string PlusMinus(double rate, double error) {
    // Three decimals at most on the rate: the error then shows the finer digits.
    const int decimals = std::min(3, DecimalsFor(error));
    const std::string value = Signed(rate, decimals);
    // With an error of 0.004 the rate stops at three decimals while FormatError shows "0.0040".
    return fmt::format("{} \u00b1 {}", value,
                       decimals < 3 ? Fixed(error, decimals) + " deg/h" : FormatError(error));
}

} // namespace report
