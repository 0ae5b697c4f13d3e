#pragma once
// Least-squares lines of an angle over time: running sums that points enter and leave (sliding windows,
// prediction across a gap) and the whole run's fit with an error that allows for correlated residuals.
#include "report_text.h"

#include <algorithm>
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

// Line fits of y(t) with an honest error: residuals of the console's running averages are
// correlated over many records, so the error comes from sums over contiguous time blocks
// (cluster-robust), never below the independent-residual one. Two passes, no storage per point.
class LineFitter {
public:
    explicit LineFitter(int64_t originMs, int64_t spanMs, int64_t count);
    // Call Pass1 for every point, then Pass2 for every point in the same order.
    void Pass1(int64_t timeMs, double y);
    void Pass2(int64_t timeMs, double y);
    std::optional<RateFit> Result() const;

private:
    double X(int64_t t) const { return static_cast<double>(t - origin_) / MsPerHour; }
    int BlockOf(int64_t t) const;
    int64_t origin_, span_;
    int blocks_;
    int64_t n_ = 0, n2_ = 0;
    long double sx_ = 0, sy_ = 0;
    // after pass 1
    long double mx_ = 0, my_ = 0, sxx_ = 0, sxy_ = 0, syy_ = 0;
    std::vector<long double> blockSums_;
    int64_t first_ = 0, last_ = 0;
};

} // namespace report
