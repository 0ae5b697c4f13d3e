// The corrected rate's error budget and the latitude it implies, statistical and systematic apart.
#include "report_budget.h"

#include "util/physics.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

namespace report {

namespace {

// Decimals that show an error to two significant digits.
int Decimals(double error) {
    if (!(error > 0.0) || !std::isfinite(error))
        return 4;
    return std::clamp(1 - static_cast<int>(std::floor(std::log10(error))), 1, 6);
}

} // namespace

Budget MakeBudget(const BudgetInputs& in) {
    Budget b;
    // The uneven suspension's own turn is estimated from its diagnosis: taken out of the rate, and kept
    // whole as a systematic error, since first-order laws under a real drive and drag are good to its size.
    b.Rate = in.Corrected - in.SuspensionLeft;
    b.SuspensionOut = in.SuspensionLeft;
    b.Stat = in.CorrectedStat;
    // The Airy rate goes with a b, both scaled by the amplitude's calibration, and with 1 / L^2, L with g.
    b.Amplitude = 2.0 * in.AmplitudeErrorPct / 100.0 * std::fabs(in.Airy);
    b.Gravity = in.Gravity > 0.0 ? 2.0 * in.GravityError / in.Gravity * std::fabs(in.Airy) : 0.0;
    b.Suspension = std::fabs(in.SuspensionLeft);
    b.FiniteSwing =
        in.LengthM > 0.0 ? physics::FiniteSwingRateBound_degPerHour(in.AmplitudeMm, in.LengthM, b.Rate) : 0.0;
    b.Sys = std::sqrt(b.Amplitude * b.Amplitude + b.Gravity * b.Gravity + b.Suspension * b.Suspension +
                      b.FiniteSwing * b.FiniteSwing);
    b.Total = std::hypot(b.Stat, b.Sys);
    // rate = -EarthRate sin(latitude): d(latitude) = d(rate) / (EarthRate cos(latitude)).
    const double s = -b.Rate / physics::EarthRate_degPerHour;
    if (std::fabs(s) <= 1.0) {
        const double lat = std::asin(s);
        const double perRate = 180.0 / std::numbers::pi / (physics::EarthRate_degPerHour * std::cos(lat));
        b.Implied = Budget::Latitude{lat * 180.0 / std::numbers::pi, b.Stat * perRate, b.Sys * perRate};
        if (!std::isfinite(perRate)) // at a pole
            b.Implied->Stat = b.Implied->Sys = 90.0;
    }
    return b;
}

std::string BudgetText(const Budget& b) {
    const int d = Decimals(std::min(b.Stat > 0 ? b.Stat : b.Sys, b.Sys > 0 ? b.Sys : b.Stat));
    std::string text = fmt::format(
        "{:+.{}f} \u00b1 {:.{}f} (stat) \u00b1 {:.{}f} (sys) deg/h, total \u00b1 {:.{}f} (amplitude "
        "{:.{}f}, g {:.{}f}, suspension {:.{}f}, finite swing {:.{}f})",
        b.Rate, d, b.Stat, d, b.Sys, d, b.Total, d, b.Amplitude, d, b.Gravity, d, b.Suspension, d,
        b.FiniteSwing, d);
    if (b.SuspensionOut != 0.0)
        text += fmt::format("; the suspension's own turn {:+.{}f} taken out", b.SuspensionOut, d);
    return text;
}

std::string LatitudeText(const Budget::Latitude& l) {
    const int d = Decimals(std::min(l.Stat > 0 ? l.Stat : l.Sys, l.Sys > 0 ? l.Sys : l.Stat));
    return fmt::format("{:.{}f} \u00b1 {:.{}f} (stat) \u00b1 {:.{}f} (sys) deg", l.Degrees, d, l.Stat, d,
                       l.Sys, d);
}

} // namespace report
