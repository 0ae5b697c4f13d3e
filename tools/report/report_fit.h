#pragma once
// Least-squares lines of an angle over time: running sums that points enter and leave (sliding windows,
// prediction across a gap) and the whole run's fit with an error that allows for correlated residuals.
#include "report_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace report {

// Running least-squares sums that points enter and leave, x in hours since an origin; T is the
// precision the sums are kept in.
template <typename T> struct SlidingSums {
    int64_t Origin = 0;
    T N = 0, X = 0, XX = 0, Y = 0, XY = 0, YY = 0, Z = 0, XZ = 0, W = 0;
    T Hours(int64_t t) const { return static_cast<T>(t - Origin) / MsPerHour; }
    // y: the angle; z: a second series fitted alongside; w: a value averaged over the points.
    void Add(int64_t t, T y, T z = 0, T w = 0, T sign = 1) {
        const T x = Hours(t);
        N += sign;
        X += sign * x;
        XX += sign * x * x;
        Y += sign * y;
        XY += sign * x * y;
        YY += sign * y * y;
        Z += sign * z;
        XZ += sign * x * z;
        W += sign * w;
    }
    void Remove(int64_t t, T y, T z = 0, T w = 0) { Add(t, y, z, w, -1); }
    T Cxx() const { return XX - X * X / N; }
    std::optional<double> Slope() const {
        if (N < 3 || !(Cxx() > 0))
            return std::nullopt;
        return static_cast<double>((XY - X * Y / N) / Cxx());
    }
    std::optional<double> SlopeZ() const {
        if (N < 3 || !(Cxx() > 0))
            return std::nullopt;
        return static_cast<double>((XZ - X * Z / N) / Cxx());
    }
    double NaiveError() const {
        const T cxy = XY - X * Y / N, cyy = YY - Y * Y / N;
        const T ssr = std::max<T>(0, cyy - cxy / Cxx() * cxy);
        return static_cast<double>(std::sqrt(ssr / (N - 2) / Cxx()));
    }
};

// Centred sums of D-dimensional points: the count, the means and the co-moments
// C[i][j] = sum (v_i - mean_i)(v_j - mean_j), added point by point (Welford) and merged piece by piece
// (Chan et al.), so that pieces of a run combine without the points and without loss of digits.
template <int D, typename T = double> struct Moments {
    T N = 0;
    std::array<T, D> Mean{};
    std::array<T, D * D> C{};

    T Co(int i, int j) const { return C[static_cast<size_t>(i * D + j)]; }
    void Add(const std::array<double, D>& v) {
        N += 1;
        std::array<T, D> before{};
        for (size_t i = 0; i < D; ++i) {
            before[i] = static_cast<T>(v[i]) - Mean[i];
            Mean[i] += before[i] / N;
        }
        for (size_t i = 0; i < D; ++i)
            for (size_t j = 0; j <= i; ++j)
                C[i * D + j] = C[j * D + i] = C[i * D + j] + before[i] * (static_cast<T>(v[j]) - Mean[j]);
    }
    template <typename U> void Merge(const Moments<D, U>& o) {
        if (o.N == 0)
            return;
        const T n = N + static_cast<T>(o.N), share = static_cast<T>(o.N) / n, weight = N * share;
        std::array<T, D> d{};
        for (size_t i = 0; i < D; ++i)
            d[i] = static_cast<T>(o.Mean[i]) - Mean[i];
        for (size_t i = 0; i < D * D; ++i)
            C[i] += static_cast<T>(o.C[i]) + d[i / D] * d[i % D] * weight;
        for (size_t i = 0; i < D; ++i)
            Mean[i] += d[i] * share;
        N = n;
    }
    // The moments of (v_0, sum_j c_j v_j): a line's x and a y that is a combination of the rest.
    template <typename U = T> Moments<2, U> Line(const std::array<double, D>& c) const {
        Moments<2, U> m;
        m.N = static_cast<U>(N);
        m.Mean[0] = static_cast<U>(Mean[0]);
        U cxy = 0, cyy = 0;
        for (size_t j = 0; j < D; ++j) {
            m.Mean[1] += static_cast<U>(c[j]) * static_cast<U>(Mean[j]);
            cxy += static_cast<U>(c[j]) * static_cast<U>(C[j]);
            for (size_t k = 0; k < D; ++k)
                cyy += static_cast<U>(c[j]) * static_cast<U>(c[k]) * static_cast<U>(C[j * D + k]);
        }
        m.C = {static_cast<U>(C[0]), cxy, cxy, cyy};
        return m;
    }
};
using LineMoments = Moments<2, long double>;

// Least-squares line y = Intercept + Rate * hours since OriginMs.
struct RateFit {
    int64_t OriginMs = 0;
    double Intercept = 0;
    double Rate = 0;       // deg/h
    double StdError = 0;   // deg/h, allowing for serially correlated residuals
    double NaiveError = 0; // deg/h, as if the residuals were independent
    int Blocks = 0;        // time blocks of the correlated error; 0 when too few points
    int64_t Count = 0;
    int64_t FromMs = 0;
    int64_t ToMs = 0;
    double At(int64_t timeMs) const;
};

// The block-clustered ("sandwich") covariance of fitted coefficients: the normal matrix's inverse,
// times the sum over groups of time of each group's residual scores (x e summed over the group) with
// themselves, times the inverse again, with the small-sample factor G / (G - 1). It holds whatever the
// residuals' correlation within a group; none with fewer than MinErrorGroups groups.
inline constexpr int MinErrorGroups = 4;
template <size_t N>
std::optional<std::array<std::array<long double, N>, N>>
ClusteredCovariance(const std::array<std::array<long double, N>, N>& inverse,
                    const std::vector<std::array<long double, N>>& scores) {
    if (scores.size() < static_cast<size_t>(MinErrorGroups))
        return std::nullopt;
    std::array<std::array<long double, N>, N> meat{}, out{};
    for (const auto& g : scores)
        for (size_t i = 0; i < N; ++i)
            for (size_t j = 0; j < N; ++j)
                meat[i][j] += g[i] * g[j];
    const long double scale =
        static_cast<long double>(scores.size()) / static_cast<long double>(scores.size() - 1);
    for (size_t i = 0; i < N; ++i)
        for (size_t j = 0; j < N; ++j) {
            long double v = 0;
            for (size_t a = 0; a < N; ++a)
                for (size_t b = 0; b < N; ++b)
                    v += inverse[i][a] * meat[a][b] * inverse[b][j];
            out[i][j] = v * scale;
        }
    return out;
}

// How many contiguous time blocks the correlated error is taken over: enough for a stable spread, each
// long against the console's averaging (tens of records); 0 when there are too few points.
int ErrorBlocks(int64_t count);

// The line of x in hours since originMs with an honest error: residuals of the console's running
// averages are correlated over many records, so the error comes from the spread of the x-weighted
// residual sums over contiguous time blocks (cluster-robust), never below the independent-residual one.
// None with fewer than 3 points or no spread in time.
std::optional<RateFit> FitLine(const LineMoments& all, const std::vector<LineMoments>& blocks,
                               int64_t originMs, int64_t fromMs, int64_t toMs);

// A whole line's points one at a time, in the blocks of equal time that ErrorBlocks gives.
class LineFitter {
public:
    explicit LineFitter(int64_t originMs, int64_t spanMs, int64_t count);
    void Add(int64_t timeMs, double y);
    std::optional<RateFit> Result() const;

private:
    double X(int64_t t) const { return static_cast<double>(t - origin_) / MsPerHour; }
    int64_t origin_, span_;
    LineMoments all_;
    std::vector<LineMoments> blocks_;
    int64_t first_ = 0, last_ = 0;
};

} // namespace report
