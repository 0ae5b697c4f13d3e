#pragma once
// The pendulum's physics, written once for the simulator, the report and the tests: the constants, the
// small-swing length-period relation, the Earth's turn of the swing plane and the ellipse's own turn.
#include <cmath>
#include <numbers>

namespace physics {

inline constexpr double Gravity = 9.81;             // m/s^2, the value the logs' lengths assume
inline constexpr double SiderealDay_s = 86164.0905; // one turn of the Earth against the stars
// The Earth's turn in degrees per hour: the swing plane's turn at a pole.
inline constexpr double EarthRate_degPerHour = 360.0 * 3600.0 / SiderealDay_s;
inline constexpr double EarthRate_radPerS = 2.0 * std::numbers::pi / SiderealDay_s;

// Small-swing relation T = 2 pi sqrt(L / g). The finite amplitude lengthens the true period by
// (a/L)^2/16 (1.3e-5 at 230 mm on 15.9 m); that is left to the motion itself.
inline double LengthFromPeriod_m(double period_s) {
    const double k = period_s / (2.0 * std::numbers::pi);
    return Gravity * k * k;
}

inline double PeriodFromLength_s(double length_m) {
    return 2.0 * std::numbers::pi * std::sqrt(length_m / Gravity);
}

// The Earth's turn of the swing plane, -360 degrees per sidereal day times sin(latitude): clockwise seen
// from above in the north. Degrees per hour, counter-clockwise positive.
inline double FoucaultRate_degPerHour(double latitude_deg) {
    return -EarthRate_degPerHour * std::sin(latitude_deg * std::numbers::pi / 180.0);
}

// The turn of an elliptic swing by itself, (3/8) omega a b / L^2, in the sense in which the bob runs
// round; b signed, positive for a counter-clockwise bob. Degrees per hour, counter-clockwise positive.
inline double AiryRate_degPerHour(double a_mm, double b_mm, double length_m, double period_s) {
    const double omega = 2.0 * std::numbers::pi / period_s;
    const double radPerS = 3.0 / 8.0 * omega * (a_mm / 1000.0) * (b_mm / 1000.0) / (length_m * length_m);
    return radPerS * 180.0 / std::numbers::pi * 3600.0;
}

} // namespace physics
