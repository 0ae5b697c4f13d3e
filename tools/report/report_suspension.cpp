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
            Take(*s);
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
            Take(*s);
        w_ = {};
    }
    return Mark{slopes_.size(), minAngle_, maxAngle_};
}

void SuspensionFitter::Restore(const Mark& m) {
    slopes_.resize(m.Slopes);
    points_.resize(m.Slopes);
    sums_ = {};
    for (const Slope& s : slopes_)
        sums_.Add(s);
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
                 slope(w.Theta, w.TTheta),
                 w.First,
                 w.Last};
}

namespace {

SuspensionWindow PointOf(double thetaDeg, double rate, double turn, double a, double b) {
    return {std::fmod(std::fmod(thetaDeg, HalfTurn_deg) + HalfTurn_deg, HalfTurn_deg), rate, turn, a, b};
}

} // namespace

void SuspensionFitter::Sums::Add(const Slope& s) {
    const double x[3] = {1.0, s.X1, s.X2};
    for (int i = 0; i < 3; ++i) {
        R[i] += x[i] * s.Rate;
        for (int j = 0; j < 3; ++j)
            M[i][j] += x[i] * x[j];
    }
    RR += s.Rate * s.Rate;
    const double twoTheta = 2.0 * s.Theta * Pi / 180.0, mid = 0.5 * (s.First + s.Last);
    const double c = s.B / s.A * std::cos(twoTheta), sn = s.B / s.A * std::sin(twoTheta);
    for (int k = 0; k < 3; ++k) {
        const double t = k == 0 ? 1.0 : k == 1 ? mid : mid * mid;
        C[k] += t * c;
        S[k] += t * sn;
        W[k] += t;
    }
}

void SuspensionFitter::Take(const Slope& s) {
    slopes_.push_back(s);
    points_.push_back(PointOf(s.Theta, s.Rate, s.Turn, s.A, s.B));
    sums_.Add(s);
}

SuspensionFit SuspensionFitter::Result(double periodS) const {
    // The closed windows' sums, kept, and the open one's.
    const std::optional<Slope> open = SlopeOf(w_);
    Sums sums = sums_;
    if (open)
        sums.Add(*open);
    SuspensionFit f;
    f.RelaxHours = relax_;
    f.Windows = static_cast<int>(slopes_.size() + (open ? 1 : 0));
    f.Points = points_;
    if (open)
        f.Points.push_back(PointOf(open->Theta, open->Rate, open->Turn, open->A, open->B));
    if (f.Windows == 0)
        return f;
    f.TurnDeg = maxAngle_ - minAngle_;
    f.Enough = f.Windows >= SuspensionMinWindows && f.TurnDeg >= HalfTurn_deg;
    if (!f.Enough)
        return f;

    // slope = drift + P x1 + Q x2, with x1 and x2 the window's slopes of the law's integrated growth for a
    // unit dT/T along 0 and 45 degrees: P = dT/T cos 2 axis, Q = dT/T sin 2 axis. The law's growth goes
    // with omega; the sums were taken at unit omega.
    const double omega = 2.0 * Pi / periodS, scale[3] = {1.0, omega, omega};
    double m[3][3], r[3];
    for (int i = 0; i < 3; ++i) {
        r[i] = sums.R[i] * scale[i];
        for (int j = 0; j < 3; ++j)
            m[i][j] = sums.M[i][j] * scale[i] * scale[j];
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
    // The residuals' squares from the sums: sum (rate - x beta)^2 = RR - 2 beta.r + beta.M.beta.
    double rss = sums.RR;
    for (int i = 0; i < 3; ++i) {
        rss -= 2.0 * beta[i] * r[i];
        for (int j = 0; j < 3; ++j)
            rss += beta[i] * m[i][j] * beta[j];
    }
    const double sigma2 = std::max(0.0, rss) / (f.Windows - 3);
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

    // The law's own turn, (b/a) cos 2 (theta - axis) times what it is for a = b at the axis: with
    // cos 2(theta - axis) = cos 2 theta cos 2 axis + sin 2 theta sin 2 axis it is K (P c + Q s), linear
    // in P and Q, so its error follows from theirs exactly. The rate is a line's slope through the
    // angle, which the own turn accumulates into: a line's slope weighs the turn at hour t of a run
    // from t0 to t1 by (t - t0) (t1 - t), not evenly.
    const double t0 = slopes_.empty() ? open->First : slopes_.front().First;
    const double t1 = open ? open->Last : slopes_.back().Last;
    auto weighted = [&](const double(&x)[3]) { return -t0 * t1 * x[0] + (t0 + t1) * x[1] - x[2]; };
    const double weights = weighted(sums.W);
    const double c = weights > 0 ? weighted(sums.C) / weights : sums.C[0] / f.Windows;
    const double sn = weights > 0 ? weighted(sums.S) / weights : sums.S[0] / f.Windows;
    const double k = physics::AnisotropyRate_degPerHour(1.0, 1.0, 1.0, periodS, 0.0, 0.0);
    f.LeftInRate = k * (P * c + Q * sn);
    f.LeftInRateError =
        std::fabs(k) * std::sqrt(std::max(0.0, c * c * cPP + sn * sn * cQQ + 2.0 * c * sn * cPQ));
    // Only a significant suspension's growth is told: a walk over the windows.
    if (f.Significant()) {
        double growth = 0.0;
        for (const SuspensionWindow& w : f.Points)
            growth += std::fabs(
                physics::AnisotropyMinorGrowth_mmPerHour(f.DTT, w.A, periodS, w.ThetaDeg, f.AxisDeg));
        f.MeanAbsMinorGrowth = growth / f.Windows;
    }
    return f;
}

double SuspensionFit::MinorRateAt(double thetaDeg, double a_mm, double periodS) const {
    return DriftMmPerHour + physics::AnisotropyMinorGrowth_mmPerHour(DTT, a_mm, periodS, thetaDeg, AxisDeg);
}

} // namespace report
