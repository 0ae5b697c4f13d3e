#pragma once
// The numbers a setting takes, written once for its check and for the text that names it.
#include <limits>
#include <string>

struct NumberRange {
    double Low = 0;
    double High = std::numeric_limits<double>::infinity(); // infinite: no upper bound
    bool AboveLow = false;                                 // Low itself is refused

    // Finite numbers only: an infinity or NaN is never held.
    constexpr bool Holds(double v) const {
        return (AboveLow ? v > Low : v >= Low) && v <= High && v < std::numeric_limits<double>::infinity();
    }
    // "-90..90", "above 0, up to 1000", "at least 60", "above 0".
    std::string Text() const;
};

// A number as the ranges write it: the shortest text that reads back as the same number, "1e6" for a
// million.
std::string NumberText(double v);
