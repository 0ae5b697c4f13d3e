// Range texts.
#include "util/number_range.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

std::string NumberText(double v) {
    // A million itself fails the strict bound and goes on to the exponent form below.
    if (v == std::trunc(v) && std::fabs(v) < 1e6)
        return fmt::format("{:.0f}", v);
    std::string text;
    // Tries ever more digits until the text reads back equal: 0.1 stops at one, 0.25 at two.
    // Seventeen are enough for any finite double.
    for (int digits = 1; digits <= 17; ++digits) {
        text = fmt::format("{:.{}g}", v, digits);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        if (back == v)
            break;
    }
    // "1e+06" as "1e6", "1e-05" as "1e-5".
    if (const size_t e = text.find('e'); e != std::string::npos) {
        size_t digit = e + 1;
        if (text[digit] == '+')
            text.erase(digit, 1);
        else if (text[digit] == '-')
            ++digit;
        // Strips leading zeros but keeps the exponent's last digit.
        while (digit + 1 < text.size() && text[digit] == '0')
            text.erase(digit, 1);
    }
    return text;
}

std::string NumberRange::Text() const {
    const std::string low = NumberText(Low);
    // Without an upper bound only Low is named, so infinity is never printed as a limit.
    if (std::isinf(High))
        return (AboveLow ? "above " : "at least ") + low;
    if (AboveLow)
        return fmt::format("above {}, up to {}", low, NumberText(High));
    return fmt::format("{}..{}", low, NumberText(High));
}
