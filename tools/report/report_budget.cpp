// The corrected rate's error budget and the latitude it implies, statistical and systematic apart.
#include "report_budget.h"

#include "util/physics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace report {

Budget MakeBudget(const BudgetInputs& in) {
    Budget b;
    // The uneven suspension's own turn is estimated from its diagnosis and taken out of the rate; what
    // is left of it is the estimate's error, from the errors of dT/T and the axis (against the
    // simulator's truth the correction is good to that, not to the turn's whole size).
    b.Rate = in.Corrected - in.SuspensionLeft - in.SensorsShare;
    b.SuspensionOut = in.SuspensionLeft;
    // The sensors' wobble fitted with the line: what it added to the slope comes off, and fitting it
    // widens the slope's error by the rest.
    b.SensorsOut = in.SensorsShare;
    b.Sensors = in.SensorsShareError;
    b.Stat = in.CorrectedStat;
    // The Airy rate goes with a b, both scaled by the amplitude's calibration, and with 1 / L^2, L with g.
    b.Amplitude = 2.0 * in.AmplitudeErrorPct / 100.0 * std::fabs(in.Airy);
    b.Gravity = in.Gravity > 0.0 ? 2.0 * in.GravityError / in.Gravity * std::fabs(in.Airy) : 0.0;
    // The estimate is good to its own error, but the budget does not yet hold the console's own errors
    // (the lag of its running averages, the minor axis from whole-degree phases): over three simulated
    // days of an uneven suspension the estimate's error alone left the total 2.5 errors short of the
    // truth. Until they are in, the turn's whole size is kept, which covered it.
    b.Suspension = std::max(in.SuspensionLeftError, std::fabs(in.SuspensionLeft));
    // The laws are first order in b/a and in the own turn against the rate: beyond, the estimate may be
    // off by as much as the turn itself.
    b.MaxMinorRatio = in.MaxMinorRatio;
    b.OwnShare = b.Rate != 0.0 ? std::fabs(in.SuspensionLeft / b.Rate) : 0.0;
    // So open an ellipse is beyond them whether or not a suspension was found: the diagnosis that found
    // none leans on them too.
    b.BeyondFirstOrder = b.MaxMinorRatio > FirstOrderMinorRatio ||
                         (in.SuspensionLeft != 0.0 && b.OwnShare > FirstOrderOwnShare);
    // No term for a finite swing: against the simulator's truth the first-order laws hold on a 230 mm
    // swing to 1e-4 deg/h, drive or none (SimSuspension.TheCentreDriveAddsNoTurnBeyondAiry). But the
    // console's own errors (the lag of its running averages, the minor axis from whole-degree phases)
    // are not modelled yet, and on quiet three-day runs of the pull study the latitude then missed by
    // up to 4.7 errors; the (a/L)^2 share of the rate that the finite swing's term once held covered
    // them there, and stands in for them, so named, until they are modelled.
    const double size = in.LengthM > 0.0 ? in.AmplitudeMm / 1000.0 / in.LengthM : 0.0;
    b.Console = size * size * std::fabs(b.Rate);
    b.Sys = std::sqrt(b.Amplitude * b.Amplitude + b.Gravity * b.Gravity + b.Suspension * b.Suspension +
                      b.Sensors * b.Sensors + b.Console * b.Console);
    b.Total = std::hypot(b.Stat, b.Sys);
    b.Implied = ImpliedLatitude(b.Rate, b.Stat, b.Sys);
    return b;
}

std::optional<Latitude> ImpliedLatitude(double rate, double stat, double sys) {
    // rate = -EarthRate sin(latitude): d(latitude) = d(rate) / (EarthRate cos(latitude)).
    const double s = -rate / physics::EarthRate_degPerHour;
    if (!(std::fabs(s) <= 1.0))
        return std::nullopt;
    const double lat = std::asin(s);
    const double perRate = 180.0 / std::numbers::pi / (physics::EarthRate_degPerHour * std::cos(lat));
    if (!std::isfinite(perRate)) // at a pole
        return Latitude{lat * 180.0 / std::numbers::pi, stat > 0 ? 90.0 : 0.0, sys > 0 ? 90.0 : 0.0};
    return Latitude{lat * 180.0 / std::numbers::pi, std::fabs(stat) * perRate, std::fabs(sys) * perRate};
}

} // namespace report
