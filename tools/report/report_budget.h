#pragma once
// The corrected rate's error budget: the statistical error of the fit beside the systematic ones that no
// amount of data averages away (the amplitude's calibration and the value of g, both through the Airy
// correction, the uneven suspension's own turn that the Airy correction leaves, the Hall sensors' wobble
// taken out, and the console's own errors), their total, and
// the latitude they imply as ± stat ± sys.
#include "util/physics.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

namespace report {

// A latitude from a rate of turn, rate = -EarthRate sin(latitude), with the rate's statistical and
// systematic errors carried through.
struct Latitude {
    double Degrees = 0, Stat = 0, Sys = 0;
    double Error() const { return std::hypot(Stat, Sys); }
};
// None when |rate| exceeds the Earth's.
std::optional<Latitude> ImpliedLatitude(double rate, double stat, double sys = 0);

struct BudgetInputs {
    double Corrected = 0, CorrectedStat = 0; // deg/h
    double Airy = 0;                         // the run's mean Airy rate, deg/h
    double AmplitudeErrorPct = 0;            // calibration of the amplitude (and so of b), 1 sigma
    double GravityError = 0;                 // m/s^2, 1 sigma, of the g the length was taken with
    double Gravity = physics::Gravity;       // m/s^2
    double SuspensionLeft = 0;               // deg/h the Airy correction leaves of the suspension's turn
    double SuspensionLeftError = 0;          // and its error, deg/h
    double SensorsShare = 0;                 // deg/h the Hall sensors' wobble adds to the rate's slope
    double SensorsShareError = 0;            // and its error, deg/h
    double MaxMinorRatio = 0;                // the largest b/a of the suspension's windows
    // For the console's own errors: the swing's mean amplitude, the Airy rate per mm of minor axis at it
    // (deg/h), the period and the slope of b/a over the run (per hour).
    double AmplitudeMm = 0, AiryPerMinorMm = 0, PeriodS = 0, MinorRatioSlope = 0;
    double TurnDeg = 0; // how far the swing's direction turned over the fitted records
    // The far end's lead as fitted with the angle's wobble (its share of the slope and the share's
    // error, deg/h), where it could be; else it is bounded by a tick.
    bool FarEndFitted = false;
    double FarEndShare = 0, FarEndShareError = 0;
};

// The console's minor axis comes from harmonic phases logged in whole degrees: a degree of phase
// difference is a/180 mm of b on the mean over the swing's directions. Against the simulator's truth,
// over 50 runs of one to two days with every fault on, the run's mean b was off by 0.05 of that (RMS).
inline constexpr double MinorRoundingShare = 0.05;
// Those runs turn, and the phases' rounding with them. A swing that keeps its direction keeps its
// phases' fractions too, so one rounding stands for the whole run: each phase uniform within half a
// degree gives their difference 1/sqrt 6 degree, and at the worst direction (45 degrees to the
// sensors) a degree of it is pi/2 times the mean a/180 mm.
inline constexpr double MinorUnaveragedShare =
    0.5 * std::numbers::pi / std::numbers::sqrt3 / std::numbers::sqrt2;
// The turn that takes the phases through all their fractions: half a turn, as the diagnoses need.
inline constexpr double MinorAveragingTurnDeg = 180.0;

// Where the suspension's first-order laws stop holding: an ellipse this open, or an own turn this large
// a share of the rate.
inline constexpr double FirstOrderMinorRatio = 0.2, FirstOrderOwnShare = 0.1;

struct Budget {
    double Rate = 0; // the corrected rate less the suspension's own turn and the sensors' wobble, deg/h
    double SuspensionOut = 0; // what was taken out, deg/h
    double SensorsOut = 0;    // deg/h
    double FarEndOut = 0;     // deg/h
    double Stat = 0;
    double Amplitude = 0, Gravity = 0, Suspension = 0, Sensors = 0; // deg/h each
    // The console's own errors: the minor axis's whole-degree phases through the Airy correction, and
    // the far end found late on an ellipse that opens or closes. deg/h.
    double ConsoleMinor = 0, ConsoleFarEnd = 0, Console = 0;
    bool MinorAveraged = true; // the swing turned far enough to average the phases' rounding
    double TurnDeg = 0;
    double Sys = 0, Total = 0; // deg/h, in quadrature
    // Beyond the first-order laws the suspension's whole own turn is kept as its error.
    bool BeyondFirstOrder = false;
    double MaxMinorRatio = 0, OwnShare = 0; // b/a, and the own turn over the rate
};

Budget MakeBudget(const BudgetInputs& in);

// How the final rate stands against the theory at the latitude given: within AgreementErrors of its
// total error it agrees, and it is known once that error is under KnownShare of it.
enum class TheoryCheck { None, Uncertain, Agrees, Disagrees };
inline constexpr std::string_view TheoryCheckNames[] = {"", "uncertain", "agrees", "disagrees"};
inline constexpr double AgreementErrors = 3;
inline constexpr double KnownShare = 0.05;

// The run's one answer, which every screen, file and metric states as it stands here: the final rate
// (the corrected rate less the shares taken out) with its statistical and systematic errors, the
// latitude it implies with both, and how it stands against the theory.
struct FinalRate {
    double Rate = 0, Stat = 0, Sys = 0, Total = 0; // deg/h
    std::optional<Latitude> Implied;               // none when |Rate| exceeds the Earth's
    std::optional<double> Theory;                  // deg/h at the latitude given
    std::optional<double> Ratio, RatioError;       // Rate / Theory and its total error
    TheoryCheck Check = TheoryCheck::None;
    bool Known() const { return Total > 0 && Total < KnownShare * std::fabs(Rate); }
};
FinalRate Conclude(const Budget& b, std::optional<double> latitudeGivenDeg);

} // namespace report
