#pragma once
// Real values to whole pixels and trace values.
#include <cmath>
#include <cstdint>
#include <limits>

// Rounds to the nearest, halves to even; beyond the 32-bit range it clamps, NaN gives 0.
template <class Real> int32_t RoundReal(Real v) {
    if (std::isnan(v))
        return 0;
    if (v >= Real(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= Real(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::nearbyint(v));
}

inline int32_t RoundToPixel(double v) {
    return RoundReal(v);
}
