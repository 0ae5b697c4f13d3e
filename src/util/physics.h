#pragma once
// The pendulum's physics, written once for the simulator, the report and the tests: the constants, the
// small-swing length-period relation, the Earth's turn of the swing plane, the ellipse's own turn, and
// what an uneven suspension and drag do to the swing.
#include "util/number_range.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace physics {

inline constexpr double Gravity = 9.81;             // m/s^2, the value the logs' lengths assume
inline constexpr double SiderealDay_s = 86164.0905; // one turn of the Earth against the stars
// The Earth's turn in degrees per hour: the swing plane's turn at a pole.
inline constexpr double EarthRate_degPerHour = 360.0 * 3600.0 / SiderealDay_s;
inline constexpr double EarthRate_radPerS = 2.0 * std::numbers::pi / SiderealDay_s;
inline constexpr NumberRange LatitudeRange_deg{-90.0, 90.0}; // north positive

// Small-swing relation T = 2 pi sqrt(L / g), with the logs' g unless a local one is given. The finite
// amplitude lengthens the true period by (a/L)^2/16 (1.3e-5 at 230 mm on 15.9 m); that is left to the
// motion itself.
inline double LengthFromPeriod_m(double period_s, double gravity = Gravity) {
    const double k = period_s / (2.0 * std::numbers::pi);
    return gravity * k * k;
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

// The console sees the ellipse from the hall, which turns under the swing's plane: a plane turning at
// turn_degPerHour looks narrower by turn a / (2 omega) than in the frame that turns with it, the frame of
// the Airy turn (there the pendulum is a plain spherical one). The minor axis to add, mm.
inline double TurningFrameMinor_mm(double a_mm, double turn_degPerHour, double period_s) {
    const double omega = 2.0 * std::numbers::pi / period_s;
    const double turn = turn_degPerHour * std::numbers::pi / 180.0 / 3600.0;
    return -turn * a_mm / (2.0 * omega);
}

// An uneven suspension: the swing's period differs by dTT = (T_long - T_short) / T between two horizontal
// principal axes, the long one at axis_deg. The swing frequencies along them, taken symmetric about the
// nominal omega so that the mean period stays the nominal one.
inline double LongAxisOmega(double omega, double dTT) {
    return omega * (1.0 - 0.5 * dTT);
}
inline double ShortAxisOmega(double omega, double dTT) {
    return omega * (1.0 + 0.5 * dTT);
}

// What it does to a swing of major axis a at direction theta_deg (both ccw from east), to first order in
// dTT and b/a: the two components drift out of phase at dTT omega, so a flat swing opens into an ellipse,
//   db/dt = -dTT (omega/2) a sin 2(theta - axis),
// b signed as in AiryRate_degPerHour (a swing just ccw of the long axis opens clockwise). mm per hour.
inline double AnisotropyMinorGrowth_mmPerHour(double dTT, double a_mm, double period_s, double theta_deg,
                                              double axis_deg) {
    const double omega = 2.0 * std::numbers::pi / period_s;
    const double psi = (theta_deg - axis_deg) * std::numbers::pi / 180.0;
    return -dTT * 0.5 * omega * a_mm * std::sin(2.0 * psi) * 3600.0;
}

// ... and an open swing's axis turns by itself at dTT omega (b/a) cos 2(theta - axis), beside the Airy
// turn (3/8) omega a b / L^2. Degrees per hour, ccw positive.
inline double AnisotropyRate_degPerHour(double dTT, double a_mm, double b_mm, double period_s,
                                        double theta_deg, double axis_deg) {
    const double omega = 2.0 * std::numbers::pi / period_s;
    const double psi = (theta_deg - axis_deg) * std::numbers::pi / 180.0;
    return dTT * omega * (b_mm / a_mm) * std::cos(2.0 * psi) * 180.0 / std::numbers::pi * 3600.0;
}

// Quadratic drag, a = -c |v| v per unit mass: a swing of amplitude a0 (m) at omega loses amplitude at
// da/dt = -(4/(3 pi)) c omega a^2, so a(t) = a0 / (1 + t/tau). The c that gives the time scale tau (the
// amplitude's e-folding time while it is a0):
inline double QuadraticDragCoefficient_perM(double a0_m, double omega, double tau_s) {
    return 3.0 * std::numbers::pi / (4.0 * omega * a0_m * tau_s);
}
// How fast drag closes an ellipse's minor axis b while a drive that pushes along the motion at the
// centre holds the amplitude: that push leaves b alone (it changes a b by b dv, i.e. a by dv), so b relaxes
// at drag's own rate. Linear drag damps both components alike: b's e-folding time is the amplitude's.
// Quadratic drag takes angular momentum at c <|v|> = (2/pi) c omega a and amplitude at (4/(3 pi)) c omega
// a, so b falls at (2/(3 pi)) c omega a, half the amplitude's rate: twice the time.
inline double MinorRelaxTime_s(double decay_s, bool quadraticDrag) {
    return quadraticDrag ? 2.0 * decay_s : decay_s;
}
inline double QuadraticDecayAmplitude(double a0, double t_s, double tau_s) {
    return a0 / (1.0 + t_s / tau_s);
}

// The signed minor axis in mm from a period's fundamental harmonics x = Ax cos(u - px),
// y = Ay cos(u - py) (amplitudes in any one unit, phases in degrees) and the amplitude a in mm:
// a b = Ax Ay sin(py - px) and a^2 + b^2 = Ax^2 + Ay^2 in the harmonics' unit, scaled by a.
// Positive when the bob runs counter-clockwise; none when the harmonics describe no swing.
inline std::optional<double> MinorFromHarmonics_mm(double ampX, double ampY, double phaseXDeg,
                                                   double phaseYDeg, double amplitude_mm) {
    const double sum = ampX * ampX + ampY * ampY;
    if (!(sum > 0) || !(amplitude_mm > 0))
        return std::nullopt;
    // Exactly 0 on a flat swing, whose phases differ by whole half turns.
    const double d = phaseYDeg - phaseXDeg;
    const double sine = std::fmod(d, 180.0) == 0 ? 0.0 : std::sin(d * std::numbers::pi / 180);
    const double ab = ampX * ampY * sine;
    const double aa = (sum + std::sqrt(std::max(0.0, sum * sum - 4 * ab * ab))) / 2;
    return amplitude_mm * ab / aa;
}

} // namespace physics
