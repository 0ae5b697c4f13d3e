#pragma once
// The Hall sensors' faults, from how the logged angle wobbles against the swing's own direction. Sensors
// that see each other's field (crosstalk) turn the measured direction by about K cos 2 theta; a cubic term
// in their response adds terms in 4 theta. Over a run that turns by less than whole turns such a wobble
// leaves a share in the rate's slope. The angle is fitted as a line plus both harmonics: what the
// harmonics take from the line is the share, taken out of the rate, and the widening of the line's error
// that fitting them costs is the share's error.
#include <array>
#include <cstddef>

namespace report {

struct WobbleFit {
    bool Enough = false; // half a turn at least: the harmonics are told apart from the line
    double TurnDeg = 0;  // how far the swing's direction turned over the fitted records
    // The wobble in degrees: C2 cos 2 theta + S2 sin 2 theta + C4 cos 4 theta + S4 sin 4 theta.
    double C2 = 0, S2 = 0, C4 = 0, S4 = 0;
    double A2 = 0, A2Error = 0, A4 = 0, A4Error = 0; // the harmonics' amplitudes, deg
    double RateShare = 0, RateShareError = 0;        // what the wobble adds to the line's slope, deg/h
    bool Crosstalk() const { return Enough && A2 > 3.0 * A2Error; }
    bool Nonlinearity() const { return Enough && A4 > 3.0 * A4Error; }
    bool Significant() const { return Crosstalk() || Nonlinearity(); }
};

// Fed the fitted records in time order. The Airy turn and the suspension's own turn also wobble with
// 2 theta where the minor axis does: both are integrated alongside, so that they can be taken off the
// angle before the sensors' wobble is fitted.
class WobbleFitter {
public:
    // hours: any origin; angleDeg unwrapped; minorMm signed, > 0 ccw.
    void Add(double hours, double angleDeg, double minorMm, double amplitudeMm);
    // The turns taken off the angle, deg/h: the Airy turn's per a b and per a^2 (mm^2), the suspension's
    // own turn per unit (b/a) cos 2 theta and (b/a) sin 2 theta (0 without a suspension).
    struct Turns {
        double AiryAB = 0, AiryAA = 0, OwnP = 0, OwnQ = 0;
    };
    // correlation: the rate's error over its error as if the residuals were independent, which widens
    // the harmonics' errors alike.
    WobbleFit Result(const Turns& turns, double correlation) const;
    size_t Count() const { return static_cast<size_t>(s_.N); }

    static constexpr int Terms = 6;     // 1, t, cos 2 theta, sin 2 theta, cos 4 theta, sin 4 theta
    static constexpr int Responses = 5; // the angle, and the integrals of a b, a^2 and the own turn's two
    struct Sums {
        long double N = 0;
        std::array<std::array<long double, Terms>, Terms> XX{};
        std::array<std::array<long double, Responses>, Terms> XY{};
        std::array<std::array<long double, Responses>, Responses> YY{};
        double FirstHours = 0, LastHours = 0, PrevHours = 0;
        std::array<double, Responses> Prev{}, Integral{}; // the integrands at the last record, and over hours
        double MinAngle = 0, MaxAngle = 0;
    };
    // The sums stand for everything fed so far: a copy is where to come back to.
    const Sums& State() const { return s_; }
    void Restore(const Sums& s) { s_ = s; }

private:
    Sums s_;
};

} // namespace report
