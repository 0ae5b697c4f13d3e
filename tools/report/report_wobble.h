#pragma once
// The Hall sensors' faults, from how the logged angle wobbles against the swing's own direction. Sensors
// that see each other's field (crosstalk) turn the measured direction by about K cos 2 theta; a cubic term
// in their response adds terms in 4 theta. Over a run that turns by less than whole turns such a wobble
// leaves a share in the rate's slope. The angle is fitted as a line plus both harmonics: what the
// harmonics take from the line is the share, taken out of the rate, and the widening of the line's error
// that fitting them costs is the share's error.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace report {

// The swing's direction modulo a half turn in twelve bins of 15 degrees, for the pictures by direction.
inline constexpr int DirectionBins = 12;
inline constexpr double DirectionBinDeg = 180.0 / DirectionBins;
inline int DirectionBin(double thetaDeg) {
    const double folded = thetaDeg - 180.0 * std::floor(thetaDeg / 180.0);
    return std::clamp(static_cast<int>(folded / DirectionBinDeg), 0, DirectionBins - 1);
}

struct WobbleFit {
    bool Enough = false; // half a turn at least: the harmonics are told apart from the line
    double TurnDeg = 0;  // how far the swing's direction turned over the fitted records
    // The wobble in degrees: C2 cos 2 theta + S2 sin 2 theta + C4 cos 4 theta + S4 sin 4 theta.
    double C2 = 0, S2 = 0, C4 = 0, S4 = 0;
    double A2 = 0, A2Error = 0, A4 = 0, A4Error = 0; // the harmonics' amplitudes, deg
    double RateShare = 0, RateShareError = 0;        // what the wobble adds to the line's slope, deg/h
    // The console finds the far end on a sample past it, by when an open swing has gone on round its
    // ellipse: the angle leads by (b/a) omega dt, which the fit takes as a term in b/a (deg per unit b/a);
    // what it adds to the line's slope where the ellipse opens or closes, deg/h.
    double LeadPerRatio = 0, LeadPerRatioError = 0;
    double LeadShare = 0, LeadShareError = 0;
    // The line's slope error from the residuals with the wobble fitted: what the line's own error
    // would be without the wobble in its residuals, deg/h.
    double LineError = 0;
    // For the picture: the records' mean wobble (the angle less the line and the turns taken off) in bins
    // of the swing's direction modulo a half turn. Degrees each.
    struct Bin {
        double ThetaDeg = 0, WobbleDeg = 0;
    };
    std::vector<Bin> Bins;
    double At(double thetaDeg) const; // the fitted wobble, deg
    // A significant wobble's share comes out of the rate, whatever its cause; a fault of the sensors is
    // named only from a tenth of a degree (the logged angle is in whole degrees, and the console's
    // rounding and the models of the Airy and own turns leave some hundredths).
    bool Significant() const { return Enough && (A2 > 3.0 * A2Error || A4 > 3.0 * A4Error); }
    // With an uneven suspension, a wobble with 2 theta may be its law's beyond the first order as well as
    // the sensors': named as either.
    bool SuspensionToo = false;
    bool Twofold() const { return Enough && A2 > 3.0 * A2Error && A2 >= NamedWobble_deg; }
    bool Crosstalk() const { return Twofold() && !SuspensionToo; }
    bool Nonlinearity() const { return Enough && A4 > 3.0 * A4Error && A4 >= NamedWobble_deg; }
    static constexpr double NamedWobble_deg = 0.1;
};

// Fed the fitted records in time order. The Airy turn and the suspension's own turn also wobble with
// 2 theta where the minor axis does: both are integrated alongside, so that they can be taken off the
// angle before the sensors' wobble is fitted. The errors come from the spread of the residuals' sums
// over blocks of time, as the rate's do, so that the console's averaging does not make them small.
class WobbleFitter {
public:
    explicit WobbleFitter(double blockHours = 0.25) : blockHours_(blockHours) {}
    // hours: any origin; angleDeg unwrapped; minorMm signed, > 0 ccw.
    void Add(double hours, double angleDeg, double minorMm, double amplitudeMm);
    // The turns taken off the angle, deg/h: the Airy turn's per a b and per a^2 (mm^2), the suspension's
    // own turn per unit (b/a) cos 2 theta and (b/a) sin 2 theta (0 without a suspension).
    struct Turns {
        double AiryAB = 0, AiryAA = 0, OwnP = 0, OwnQ = 0;
        // The own turn of a suspension of dT/T with its long axis at axisDeg in the angle's frame.
        void SetOwn(double dtt, double axisDeg, double periodS);
    };
    // errorBlocks: how many blocks of time the errors are taken over (report::ErrorBlocks).
    WobbleFit Result(const Turns& turns, int errorBlocks) const;
    size_t Count() const { return count_; }
    // The least-squares slope of b/a over the records fed, per hour; 0 with fewer than three.
    double MinorRatioSlope() const;

    // 1, t, cos 2 theta, sin 2 theta, cos 4 theta, sin 4 theta, and b/a for the far end's lead.
    static constexpr int Terms = 7, Lead = 6;
    // The angle, and the integrals of a b, a^2 and the own turn's two.
    static constexpr int Responses = 5;
    // Normal equations' sums of some records, XX and YY in their upper triangles until Mirror() fills
    // them. A block or a bin holds few records and sums them in double, which is fast; the run's sums
    // gather the blocks in long double, so that they keep their digits over a year.
    template <class Real> struct SumsOf {
        Real N = 0, T = 0; // and the sum of their hours
        std::array<std::array<Real, Terms>, Terms> XX{};
        std::array<std::array<Real, Responses>, Terms> XY{};
        std::array<std::array<Real, Responses>, Responses> YY{}; // a block's and the run's only
        template <class Other> void Add(const SumsOf<Other>& o) {
            N += o.N;
            T += o.T;
            for (int i = 0; i < Terms; ++i) {
                for (int j = 0; j < Terms; ++j)
                    XX[i][j] += o.XX[i][j];
                for (int k = 0; k < Responses; ++k)
                    XY[i][k] += o.XY[i][k];
            }
            for (int k = 0; k < Responses; ++k)
                for (int l = 0; l < Responses; ++l)
                    YY[k][l] += o.YY[k][l];
        }
        void Mirror() {
            for (int i = 0; i < Terms; ++i)
                for (int j = 0; j < i; ++j)
                    XX[i][j] = XX[j][i];
            for (int k = 0; k < Responses; ++k)
                for (int l = 0; l < k; ++l)
                    YY[k][l] = YY[l][k];
        }
    };
    using Sums = SumsOf<long double>;
    using Partial = SumsOf<double>;
    // Where to come back to: everything fed so far.
    struct Mark {
        Sums Closed;
        size_t Count = 0;
        size_t Blocks = 0;
        Partial Last; // the last block as it stood
        int64_t LastIndex = 0;
        double FirstHours = 0, PrevHours = 0, MinAngle = 0, MaxAngle = 0;
        std::array<double, Responses> Prev{}, Integral{};
        std::array<Partial, DirectionBins> Bins{};
    };
    Mark State() const;
    void Restore(const Mark& m);

private:
    Sums Total() const; // every record's, whole
    double blockHours_;
    Sums closed_; // of every block before the last
    size_t count_ = 0;
    std::vector<Partial> blocks_; // of blockHours_ each, from the first record's
    std::vector<int64_t> blockIndex_;
    double firstHours_ = 0, prevHours_ = 0, minAngle_ = 0, maxAngle_ = 0;
    std::array<double, Responses> prev_{}, integral_{}; // the integrands at the last record, and over hours
    std::array<Partial, DirectionBins> bins_{};
};

} // namespace report
