// The angle's wobble with 2 theta and 4 theta: a line and both harmonics by least squares.
#include "report_wobble.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace report {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int N = WobbleFitter::Terms;
using Matrix = std::array<std::array<long double, N>, N>;

// Inverse of a symmetric positive definite matrix by Gauss-Jordan with pivoting; false when singular.
bool Invert(Matrix a, Matrix& inv) {
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            inv[i][j] = i == j ? 1 : 0;
    for (int c = 0; c < N; ++c) {
        int pivot = c;
        for (int r = c + 1; r < N; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (!(std::fabs(a[pivot][c]) > 1e-300L))
            return false;
        std::swap(a[c], a[pivot]);
        std::swap(inv[c], inv[pivot]);
        const long double d = a[c][c];
        for (int j = 0; j < N; ++j) {
            a[c][j] /= d;
            inv[c][j] /= d;
        }
        for (int r = 0; r < N; ++r) {
            if (r == c || a[r][c] == 0)
                continue;
            const long double f = a[r][c];
            for (int j = 0; j < N; ++j) {
                a[r][j] -= f * a[c][j];
                inv[r][j] -= f * inv[c][j];
            }
        }
    }
    return true;
}

} // namespace

void WobbleFitter::Add(double hours, double angleDeg, double minorMm, double amplitudeMm) {
    const double theta = angleDeg * Pi / 180.0;
    const double ratio = amplitudeMm > 0 ? minorMm / amplitudeMm : 0.0;
    // The integrands: a b, a^2, (b/a) cos 2 theta and (b/a) sin 2 theta.
    const std::array<double, Responses> now{0, amplitudeMm * minorMm, amplitudeMm * amplitudeMm,
                                            ratio * std::cos(2 * theta), ratio * std::sin(2 * theta)};
    if (s_.N == 0) {
        s_.FirstHours = hours;
        s_.MinAngle = s_.MaxAngle = angleDeg;
    } else {
        const double dt = hours - s_.PrevHours;
        for (int k = 1; k < Responses; ++k)
            s_.Integral[k] += 0.5 * (now[k] + s_.Prev[k]) * dt;
    }
    s_.PrevHours = s_.LastHours = hours;
    s_.Prev = now;
    s_.MinAngle = std::min(s_.MinAngle, angleDeg);
    s_.MaxAngle = std::max(s_.MaxAngle, angleDeg);
    // Hours from the first record, so that the sums keep their digits over a long run.
    const double t = hours - s_.FirstHours;
    const std::array<long double, Terms> x{
        1, t, std::cos(2 * theta), std::sin(2 * theta), std::cos(4 * theta), std::sin(4 * theta)};
    std::array<long double, Responses> y{};
    y[0] = angleDeg;
    for (int k = 1; k < Responses; ++k)
        y[k] = s_.Integral[k];
    s_.N += 1;
    for (int i = 0; i < Terms; ++i) {
        for (int j = i; j < Terms; ++j)
            s_.XX[i][j] += x[i] * x[j];
        for (int k = 0; k < Responses; ++k)
            s_.XY[i][k] += x[i] * y[k];
    }
    for (int k = 0; k < Responses; ++k)
        for (int l = k; l < Responses; ++l)
            s_.YY[k][l] += y[k] * y[l];
}

WobbleFit WobbleFitter::Result(const Turns& turns, double correlation) const {
    WobbleFit f;
    f.TurnDeg = s_.MaxAngle - s_.MinAngle;
    f.Enough = s_.N > 2 * Terms && f.TurnDeg >= 180.0;
    if (!f.Enough)
        return f;
    Matrix xx{};
    for (int i = 0; i < Terms; ++i)
        for (int j = 0; j < Terms; ++j)
            xx[i][j] = i <= j ? s_.XX[i][j] : s_.XX[j][i];
    // The angle less the Airy turn and the suspension's own turn, in its sums.
    const std::array<long double, Responses> w{1, -turns.AiryAB, -turns.AiryAA, -turns.OwnP, -turns.OwnQ};
    std::array<long double, Terms> xy{};
    for (int i = 0; i < Terms; ++i)
        for (int k = 0; k < Responses; ++k)
            xy[i] += w[k] * s_.XY[i][k];
    long double yy = 0;
    for (int k = 0; k < Responses; ++k)
        for (int l = 0; l < Responses; ++l)
            yy += w[k] * w[l] * (k <= l ? s_.YY[k][l] : s_.YY[l][k]);
    Matrix inv{};
    if (!Invert(xx, inv)) {
        f.Enough = false;
        return f;
    }
    std::array<long double, Terms> beta{};
    for (int i = 0; i < Terms; ++i)
        for (int j = 0; j < Terms; ++j)
            beta[i] += inv[i][j] * xy[j];
    long double rss = yy;
    for (int i = 0; i < Terms; ++i)
        rss -= beta[i] * xy[i];
    const double sigma2 = static_cast<double>(std::max<long double>(0, rss)) /
                          static_cast<double>(s_.N - Terms) * correlation * correlation;
    // The line alone: its slope, and its variance at the same residual scatter.
    const long double n = s_.XX[0][0], st = s_.XX[0][1], stt = s_.XX[1][1];
    const long double d = n * stt - st * st;
    if (!(d > 0)) {
        f.Enough = false;
        return f;
    }
    const long double simpleSlope = (n * xy[1] - st * xy[0]) / d;
    const long double simpleVariance = n / d;
    f.C2 = static_cast<double>(beta[2]);
    f.S2 = static_cast<double>(beta[3]);
    f.C4 = static_cast<double>(beta[4]);
    f.S4 = static_cast<double>(beta[5]);
    auto amplitude = [&](int i, double& a, double& error) {
        const double c = static_cast<double>(beta[i]), s = static_cast<double>(beta[i + 1]);
        a = std::hypot(c, s);
        const double cc = sigma2 * static_cast<double>(inv[i][i]),
                     ss = sigma2 * static_cast<double>(inv[i + 1][i + 1]);
        const double cs = sigma2 * static_cast<double>(inv[i][i + 1]);
        error = a > 0 ? std::sqrt(std::max(0.0, c * c * cc + s * s * ss + 2 * c * s * cs)) / a
                      : std::sqrt(0.5 * (cc + ss));
    };
    amplitude(2, f.A2, f.A2Error);
    amplitude(4, f.A4, f.A4Error);
    f.RateShare = static_cast<double>(simpleSlope - beta[1]);
    f.RateShareError = std::sqrt(std::max(0.0, sigma2 * static_cast<double>(inv[1][1] - simpleVariance)));
    return f;
}

} // namespace report
