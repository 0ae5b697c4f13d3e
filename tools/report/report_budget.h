#pragma once
// The corrected rate's error budget: the statistical error of the fit beside the systematic ones that no
// amount of data averages away (the amplitude's calibration and the value of g, both through the Airy
// correction, and the uneven suspension's own turn that the Airy correction leaves), their total, and
// the latitude they imply as ± stat ± sys.
#include <optional>
#include <string>

namespace report {

struct BudgetInputs {
    double Corrected = 0, CorrectedStat = 0; // deg/h
    double Airy = 0;                         // the run's mean Airy rate, deg/h
    double AmplitudeErrorPct = 0;            // calibration of the amplitude (and so of b), 1 sigma
    double GravityError = 0;                 // m/s^2, 1 sigma, of the g the length was taken with
    double Gravity = 9.81;                   // m/s^2
    double SuspensionLeft = 0;               // deg/h the Airy correction leaves of the suspension's turn
};

struct Budget {
    double Stat = 0;
    double Amplitude = 0, Gravity = 0, Suspension = 0; // deg/h each
    double Sys = 0, Total = 0;                         // deg/h, in quadrature
    struct Latitude {
        double Degrees = 0, Stat = 0, Sys = 0;
    };
    std::optional<Latitude> Implied; // none when the rate exceeds the Earth's
};

Budget MakeBudget(const BudgetInputs& in);
// "-11.8530 ± 0.0040 (stat) ± 0.0021 (sys) deg/h, total ± 0.0045 (amplitude 0.0018, g 0.0002,
// suspension 0.0010)"
std::string BudgetText(const Budget& b, double corrected);
// "52.001 ± 0.012 (stat) ± 0.005 (sys) deg"
std::string LatitudeText(const Budget::Latitude& l);

} // namespace report
