#pragma once
// The corrected rate's error budget: the statistical error of the fit beside the systematic ones that no
// amount of data averages away (the amplitude's calibration and the value of g, both through the Airy
// correction, the uneven suspension's own turn that the Airy correction leaves, and what the formulas
// first order in the swing's size leave), their total, and
// the latitude they imply as ± stat ± sys.
#include "util/physics.h"

#include <optional>
#include <string>

namespace report {

struct BudgetInputs {
    double Corrected = 0, CorrectedStat = 0; // deg/h
    double Airy = 0;                         // the run's mean Airy rate, deg/h
    double AmplitudeErrorPct = 0;            // calibration of the amplitude (and so of b), 1 sigma
    double GravityError = 0;                 // m/s^2, 1 sigma, of the g the length was taken with
    double Gravity = physics::Gravity;       // m/s^2
    double SuspensionLeft = 0;               // deg/h the Airy correction leaves of the suspension's turn
    double AmplitudeMm = 0, LengthM = 0;     // the swing's size, for the finite swing's term
};

struct Budget {
    double Rate = 0;          // the corrected rate less the suspension's own turn, deg/h
    double SuspensionOut = 0; // what was taken out, deg/h
    double Stat = 0;
    double Amplitude = 0, Gravity = 0, Suspension = 0, FiniteSwing = 0; // deg/h each
    double Sys = 0, Total = 0;                                          // deg/h, in quadrature
    struct Latitude {
        double Degrees = 0, Stat = 0, Sys = 0;
    };
    std::optional<Latitude> Implied; // none when the rate exceeds the Earth's
};

Budget MakeBudget(const BudgetInputs& in);
// "-11.8530 ± 0.0040 (stat) ± 0.0021 (sys) deg/h, total ± 0.0045 (amplitude 0.0018, g 0.0002,
// suspension 0.0010, finite swing 0.0001); the suspension's own turn -0.0010 taken out"
std::string BudgetText(const Budget& b);
// "52.001 ± 0.012 (stat) ± 0.005 (sys) deg"
std::string LatitudeText(const Budget::Latitude& l);

} // namespace report
