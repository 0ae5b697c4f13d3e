#pragma once
// The suspension's diagnosis: from the minor axis and the swing's direction record by record, how uneven
// the suspension is (its relative period difference and long axis, with errors) and what that does to the
// run. An uneven suspension opens a flat swing at db/dt = -dT/T (omega/2) a sin 2(theta - axis)
// (physics::AnisotropyMinorGrowth_mmPerHour): the minor axis's slope, window by window, is fitted against
// sin 2 theta and cos 2 theta, which needs the plane to turn by half a turn at least. Drag closes the minor
// axis at -b / relax besides; a known relaxation time is taken out before the fit (in a steady turn the
// swing's answer to both is the same sinusoid of 2 theta, so the data alone cannot tell them apart).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace report {

// Windows of the minor axis's slope that a diagnosis needs at least.
inline constexpr int SuspensionMinWindows = 6;

// One window of the fit, for the picture: the swing's direction, the minor axis's slope with drag's share
// taken out, the direction's slope (the rate) and the window's mean amplitude and minor axis.
struct SuspensionWindow {
    double ThetaDeg = 0; // 0..180
    double MinorRate = 0, Rate = 0, A = 0, B = 0;
};

struct SuspensionFit {
    double TurnDeg = 0;           // how far the swing's direction turned over the fitted windows
    int Windows = 0;              // windows whose slope entered the fit
    bool Enough = false;          // at least half a turn and enough windows: the numbers below mean something
    double DTT = 0, DTTError = 0; // (T_long - T_short) / T, not negative
    double AxisDeg = 0, AxisError = 0;         // long-period axis, ccw from east, 0..180
    double DriftMmPerHour = 0, DriftError = 0; // the minor axis's steady slope besides (drive, drag)
    // The suspension's own turn of the open swing, dT/T omega (b/a) cos 2(theta - axis), as the rate's
    // least-squares slope takes it in (the windows weighted as a line's slope weighs its points): what
    // the Airy correction leaves in the rate, and its error from dT/T's and the axis's. deg/h.
    double LeftInRate = 0, LeftInRateError = 0;
    // Of the errors above, what the decay time's uncertainty adds (in quadrature) to the scatter's.
    double DTTDecayError = 0, AxisDecayError = 0, LeftDecayError = 0;
    double MeanAbsMinorGrowth = 0; // mean |db/dt| the fitted suspension gives, mm/h
    double RelaxHours = std::numeric_limits<double>::infinity(); // the minor axis's relaxation taken out
    double RelaxErrorHours = 0;                                  // from the decay time's error
    std::vector<SuspensionWindow> Points;
    // The fitted slope of the minor axis at direction theta for amplitude a: drift plus the law.
    double MinorRateAt(double thetaDeg, double a_mm, double periodS) const;
    bool Significant() const { return Enough && DTT > 3.0 * DTTError; }
};

// Fed the records in time order; windows of windowHours (about 15 degrees of turn or less, so that the
// mean direction and minor axis describe the window) give the minor axis's slope. The period enters only
// the result (the law's growth goes with omega), so a run whose mean period moves need not be fed again.
class SuspensionFitter {
public:
    // relaxHours: the time drag closes the minor axis in (physics::MinorRelaxTime_s), infinity when the
    // swing is taken as undamped.
    explicit SuspensionFitter(double windowHours,
                              double relaxHours = std::numeric_limits<double>::infinity());
    // hours: any origin; angleDeg unwrapped (runs on without jumps); minorMm signed, > 0 ccw.
    void Add(double hours, double angleDeg, double minorMm, double amplitudeMm);
    // The fit so far, the window still open included.
    SuspensionFit Result(double periodS) const;
    double WindowHours() const { return window_; }
    // Where to come back to when the records from some point on change: taken before a record that opens
    // a new window (none before one that does not), it closes the window before.
    struct Mark {
        size_t Slopes = 0;
        double MinAngle = 0, MaxAngle = 0;
    };
    std::optional<Mark> MarkBefore(double hours);
    void Restore(const Mark& m);

private:
    struct Window {
        double N = 0, T = 0, B = 0, TT = 0, TB = 0, Theta = 0, A = 0, First = 0, Last = 0;
        // The law's growth at unit omega for a unit dT/T along 0 and 45 degrees, integrated from the window's
        // start: its slope over the window is what the minor axis's slope is fitted against, exactly, however
        // far the direction moves in the window.
        double X1 = 0, X2 = 0, S1 = 0, S2 = 0, TS1 = 0, TS2 = 0, U = 0, V = 0;
        // The minor axis integrated likewise: its slope is the window's mean b, which relaxation acts on.
        double XB = 0, SB = 0, TSB = 0, PrevB = 0;
        double TTheta = 0; // for the direction's slope
    };
    struct Slope {
        double Rate, X1, X2, Theta, A, B, Turn;
        double First, Last; // hours, the window's first and last record
    };
    // The fit's sums over windows, at unit omega: the normal equations of slope = drift + P x1 + Q x2,
    // the squared slopes, and (b/a) cos 2 theta and (b/a) sin 2 theta for the turn the law leaves, each
    // with its first and second moments in the window's middle hour (and those of 1) for the weights
    // that a line's slope over the whole run gives them.
    struct Sums {
        double M[3][3] = {}, R[3] = {}, RR = 0;
        double C[3] = {}, S[3] = {}, W[3] = {};
        void Add(const Slope& s);
    };
    std::optional<Slope> SlopeOf(const Window& w) const;
    void Take(const Slope& s);
    double window_, relax_;
    Window w_;
    std::vector<Slope> slopes_;
    std::vector<SuspensionWindow> points_; // of slopes_
    Sums sums_;                            // of slopes_
    double minAngle_ = std::numeric_limits<double>::infinity();
    double maxAngle_ = -std::numeric_limits<double>::infinity();
};

} // namespace report
