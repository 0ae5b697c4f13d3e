// The suspension's diagnosis: window slopes of the minor axis fitted against the anisotropy's law.
#include "report_suspension.h"

#include "util/physics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace report {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int MinWindowPoints = 8;
constexpr double HalfTurn_deg = 180.0;

} // namespace

SuspensionFitter::SuspensionFitter(double windowHours, double relaxHours)
    : window_(windowHours), relax_(relaxHours) {}

void SuspensionFitter::Add(double hours, double angleDeg, double minorMm, double amplitudeMm) {
    if (!std::isfinite(hours) || !std::isfinite(angleDeg) || !std::isfinite(minorMm) ||
        !std::isfinite(amplitudeMm) || !(amplitudeMm > 0.0))
        return;
    if (w_.N > 0 && hours - w_.First >= window_) {
        if (const auto s = SlopeOf(w_))
            slopes_.push_back(*s);
        w_ = {};
    }
    constexpr double UnitOmegaPeriod = 2.0 * Pi;
    const double u =
        physics::AnisotropyMinorGrowth_mmPerHour(1.0, amplitudeMm, UnitOmegaPeriod, angleDeg, 0.0);
    const double v =
        physics::AnisotropyMinorGrowth_mmPerHour(1.0, amplitudeMm, UnitOmegaPeriod, angleDeg, 45.0);
    if (w_.N == 0) {
        w_.First = hours;
    } else {
        const double dt = hours - w_.Last;
        w_.X1 += 0.5 * (u + w_.U) * dt;
        w_.X2 += 0.5 * (v + w_.V) * dt;
        w_.XB += 0.5 * (minorMm + w_.PrevB) * dt;
    }
    w_.PrevB = minorMm;
    w_.SB += w_.XB;
    w_.U = u;
    w_.V = v;
    w_.S1 += w_.X1;
    w_.S2 += w_.X2;
    minAngle_ = std::min(minAngle_, angleDeg);
    maxAngle_ = std::max(maxAngle_, angleDeg);
    const double t = hours - w_.First; // from the window's start: no loss of digits over long runs
    w_.N += 1;
    w_.T += t;
    w_.B += minorMm;
    w_.TT += t * t;
    w_.TB += t * minorMm;
    w_.TS1 += t * w_.X1;
    w_.TS2 += t * w_.X2;
    w_.TSB += t * w_.XB;
    w_.TTheta += t * angleDeg;
    w_.Theta += angleDeg;
    w_.A += amplitudeMm;
    w_.Last = hours;
}

std::optional<SuspensionFitter::Mark> SuspensionFitter::MarkBefore(double hours) {
    if (w_.N > 0 && hours - w_.First < window_)
        return std::nullopt;
    if (w_.N > 0) {
        if (const auto s = SlopeOf(w_))
            slopes_.push_back(*s);
        w_ = {};
    }
    return Mark{slopes_.size(), minAngle_, maxAngle_};
}

void SuspensionFitter::Restore(const Mark& m) {
    slopes_.resize(m.Slopes);
    minAngle_ = m.MinAngle;
    maxAngle_ = m.MaxAngle;
    w_ = {};
}

std::optional<SuspensionFitter::Slope> SuspensionFitter::SlopeOf(const Window& w) const {
    const double d = w.N * w.TT - w.T * w.T;
    if (w.N < MinWindowPoints || w.Last - w.First < 0.5 * window_ || !(d > 0.0))
        return std::nullopt;
    auto slope = [&](double sy, double sty) { return (w.N * sty - w.T * sy) / d; };
    // What the suspension and the drift leave: the slope less drag's relaxation of the window's b.
    const double relaxation = std::isinf(relax_) ? 0.0 : -slope(w.SB, w.TSB) / relax_;
    return Slope{slope(w.B, w.TB) - relaxation,
                 slope(w.S1, w.TS1),
                 slope(w.S2, w.TS2),
                 w.Theta / w.N,
                 w.A / w.N,
                 w.B / w.N,
                 slope(w.Theta, w.TTheta)};
}

SuspensionFit SuspensionFitter::Result(double periodS) const {
    std::vector<Slope> slopes = slopes_;
    if (const auto open = SlopeOf(w_))
        slopes.push_back(*open);
    // The law's growth goes with omega: the windows' slopes were taken at unit omega.
    const double omega = 2.0 * Pi / periodS;
    for (Slope& s : slopes) {
        s.X1 *= omega;
        s.X2 *= omega;
    }
    SuspensionFit f;
    f.RelaxHours = relax_;
    f.Windows = static_cast<int>(slopes.size());
    for (const Slope& s : slopes) {
        const double theta = std::fmod(std::fmod(s.Theta, HalfTurn_deg) + HalfTurn_deg, HalfTurn_deg);
        f.Points.push_back({theta, s.Rate, s.Turn, s.A, s.B});
    }
    if (slopes.empty())
        return f;
    f.TurnDeg = maxAngle_ - minAngle_;
    f.Enough = f.Windows >= SuspensionMinWindows && f.TurnDeg >= HalfTurn_deg;
    if (!f.Enough)
        return f;

    // slope = drift + P x1 + Q x2, with x1 and x2 the window's slopes of the law's integrated growth for a
    // unit dT/T along 0 and 45 degrees: P = dT/T cos 2 axis, Q = dT/T sin 2 axis.
    double m[3][3] = {}, r[3] = {};
    auto row = [](const Slope& s, double x[3]) {
        x[0] = 1.0;
        x[1] = s.X1;
        x[2] = s.X2;
    };
    for (const Slope& s : slopes) {
        double x[3];
        row(s, x);
        for (int i = 0; i < 3; ++i) {
            r[i] += x[i] * s.Rate;
            for (int j = 0; j < 3; ++j)
                m[i][j] += x[i] * x[j];
        }
    }
    // Inverse by cofactors.
    double inv[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            inv[i][j] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
        }
    const double det = m[0][0] * inv[0][0] + m[0][1] * inv[1][0] + m[0][2] * inv[2][0];
    if (!(std::fabs(det) > 0.0)) {
        f.Enough = false;
        return f;
    }
    double beta[3] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            inv[i][j] /= det;
            beta[i] += inv[i][j] * r[j];
        }
    }
    double rss = 0.0;
    for (const Slope& s : slopes) {
        double x[3];
        row(s, x);
        const double e = s.Rate - (beta[0] * x[0] + beta[1] * x[1] + beta[2] * x[2]);
        rss += e * e;
    }
    const double sigma2 = rss / (f.Windows - 3);
    const double cPP = sigma2 * inv[1][1], cQQ = sigma2 * inv[2][2], cPQ = sigma2 * inv[1][2];
    const double P = beta[1], Q = beta[2];
    f.DriftMmPerHour = beta[0];
    f.DriftError = std::sqrt(sigma2 * inv[0][0]);
    f.DTT = std::hypot(P, Q);
    if (f.DTT > 0.0) {
        f.DTTError = std::sqrt(std::max(0.0, P * P * cPP + Q * Q * cQQ + 2.0 * P * Q * cPQ)) / f.DTT;
        const double twoAxisError =
            std::sqrt(std::max(0.0, Q * Q * cPP + P * P * cQQ - 2.0 * P * Q * cPQ)) / (f.DTT * f.DTT);
        f.AxisError = std::min(90.0, 0.5 * twoAxisError * 180.0 / Pi);
    } else {
        f.DTTError = std::sqrt(0.5 * (cPP + cQQ));
        f.AxisError = 90.0;
    }
    f.AxisDeg = 0.5 * std::atan2(Q, P) * 180.0 / Pi;
    if (f.AxisDeg < 0.0)
        f.AxisDeg += 180.0;

    double left = 0.0, growth = 0.0;
    for (const Slope& s : slopes) {
        left += physics::AnisotropyRate_degPerHour(f.DTT, s.A, s.B, periodS, s.Theta, f.AxisDeg);
        growth +=
            std::fabs(physics::AnisotropyMinorGrowth_mmPerHour(f.DTT, s.A, periodS, s.Theta, f.AxisDeg));
    }
    f.LeftInRate = left / f.Windows;
    f.MeanAbsMinorGrowth = growth / f.Windows;
    return f;
}

double SuspensionFit::MinorRateAt(double thetaDeg, double a_mm, double periodS) const {
    return DriftMmPerHour + physics::AnisotropyMinorGrowth_mmPerHour(DTT, a_mm, periodS, thetaDeg, AxisDeg);
}

} // namespace report
