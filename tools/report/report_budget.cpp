// The corrected rate's error budget and the latitude it implies, statistical and systematic apart.
#include "report_budget.h"

#include "util/averaging.h"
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
    b.FarEndOut = in.FarEndFitted ? in.FarEndShare : 0.0;
    b.Rate = in.Corrected - in.SuspensionLeft - in.SensorsShare - b.FarEndOut;
    b.SuspensionOut = in.SuspensionLeft;
    // The sensors' wobble fitted with the line: what it added to the slope comes off, and fitting it
    // widens the slope's error by the rest.
    b.SensorsOut = in.SensorsShare;
    b.Sensors = in.SensorsShareError;
    b.Stat = in.CorrectedStat;
    // The Airy rate goes with a b, both scaled by the amplitude's calibration, and with 1 / L^2, L with g.
    b.Amplitude = 2.0 * in.AmplitudeErrorPct / 100.0 * std::fabs(in.Airy);
    b.Gravity = in.Gravity > 0.0 ? 2.0 * in.GravityError / in.Gravity * std::fabs(in.Airy) : 0.0;
    // The laws are first order in b/a and in the own turn against the rate. So open an ellipse is
    // beyond them whether or not a suspension was found: the diagnosis that found none leans on them too.
    b.MaxMinorRatio = in.MaxMinorRatio;
    b.OwnShare = b.Rate != 0.0 ? std::fabs(in.SuspensionLeft / b.Rate) : 0.0;
    b.BeyondFirstOrder = b.MaxMinorRatio > FirstOrderMinorRatio ||
                         (in.SuspensionLeft != 0.0 && b.OwnShare > FirstOrderOwnShare);
    // Within them the estimate of the own turn is good to its own error; beyond, it may be off by as much
    // as the turn itself.
    b.Suspension = b.BeyondFirstOrder ? std::max(in.SuspensionLeftError, std::fabs(in.SuspensionLeft))
                                      : in.SuspensionLeftError;
    // No term for a finite swing: against the simulator's truth the first-order laws hold on a 230 mm
    // swing to 1e-4 deg/h, drive or none (SimSuspension.TheCentreDriveAddsNoTurnBeyondAiry). The
    // console's own errors instead: its minor axis, off by a share of its whole-degree step, takes the
    // Airy correction with it; and its direction leads the far end by (b/a) omega dt, which turns the
    // line by omega dt times the slope of b/a.
    b.TurnDeg = in.TurnDeg;
    b.MinorAveraged = in.TurnDeg >= MinorAveragingTurnDeg;
    b.ConsoleMinor = std::fabs(in.AiryPerMinorMm) *
                     (b.MinorAveraged ? MinorRoundingShare : MinorUnaveragedShare) * in.AmplitudeMm / 180.0;
    // Fitted, the lead's share comes off and its error stays; else a tick bounds it (with Hall noise
    // the search may stop well before the far end: the fit measures that, a tick does not).
    b.ConsoleFarEnd = in.FarEndFitted  ? in.FarEndShareError
                      : in.PeriodS > 0 ? 2.0 * std::numbers::pi / in.PeriodS * FarEndLate_s *
                                             std::fabs(in.MinorRatioSlope) * 180.0 / std::numbers::pi
                                       : 0.0;
    b.Console = std::hypot(b.ConsoleMinor, b.ConsoleFarEnd);
    b.Sys = std::sqrt(b.Amplitude * b.Amplitude + b.Gravity * b.Gravity + b.Suspension * b.Suspension +
                      b.Sensors * b.Sensors + b.Console * b.Console);
    b.Total = std::hypot(b.Stat, b.Sys);
    return b;
}

FinalRate Conclude(const Budget& b, std::optional<double> latitudeGivenDeg) {
    FinalRate f;
    f.Rate = b.Rate;
    f.Stat = b.Stat;
    f.Sys = b.Sys;
    f.Total = b.Total;
    f.Implied = ImpliedLatitude(f.Rate, f.Stat, f.Sys);
    if (!latitudeGivenDeg)
        return f;
    f.Theory = physics::FoucaultRate_degPerHour(*latitudeGivenDeg);
    if (*f.Theory != 0) {
        f.Ratio = f.Rate / *f.Theory;
        f.RatioError = f.Total / std::fabs(*f.Theory);
    }
    f.Check = f.Total > 0 && std::fabs(f.Rate - *f.Theory) > AgreementErrors * f.Total
                  ? TheoryCheck::Disagrees
              : f.Known() ? TheoryCheck::Agrees
                          : TheoryCheck::Uncertain;
    return f;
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
