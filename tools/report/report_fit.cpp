// Least-squares lines over a whole run with an error from contiguous time blocks.
#include "report_fit.h"

namespace report {

double RateFit::At(int64_t timeMs) const {
    return Intercept + Rate * static_cast<double>(timeMs - OriginMs) / MsPerHour;
}

LineFitter::LineFitter(int64_t originMs, int64_t spanMs, int64_t count)
    : origin_(originMs), span_(std::max<int64_t>(spanMs, 1)) {
    // Enough blocks for a stable spread, each long against the console's averaging (tens of records).
    const int64_t k = std::min<int64_t>(20, count / 100);
    blocks_ = k >= 4 ? static_cast<int>(k) : 0;
    blockSums_.assign(static_cast<size_t>(2 * blocks_), 0);
}

int LineFitter::BlockOf(int64_t t) const {
    const auto b =
        static_cast<int>(static_cast<double>(t - origin_) * blocks_ / static_cast<double>(span_ + 1));
    return std::clamp(b, 0, blocks_ - 1);
}

void LineFitter::Pass1(int64_t t, double y) {
    if (n_ == 0)
        first_ = t;
    last_ = t;
    ++n_;
    sx_ += X(t);
    sy_ += y;
}

void LineFitter::Pass2(int64_t t, double y) {
    if (n2_++ == 0) {
        mx_ = sx_ / n_;
        my_ = sy_ / n_;
    }
    const long double dx = X(t) - mx_, dy = y - my_;
    sxx_ += dx * dx;
    sxy_ += dx * dy;
    syy_ += dy * dy;
    if (blocks_ > 0) {
        const auto b = static_cast<size_t>(BlockOf(t));
        blockSums_[2 * b] += dx * dy;
        blockSums_[2 * b + 1] += dx * dx;
    }
}

std::optional<RateFit> LineFitter::Result() const {
    if (n_ < 3 || !(sxx_ > 0))
        return std::nullopt;
    RateFit f;
    f.OriginMs = origin_;
    const long double slope = sxy_ / sxx_;
    f.Rate = static_cast<double>(slope);
    f.Intercept = static_cast<double>(my_ - slope * mx_);
    const long double ssr = std::max<long double>(0, syy_ - slope * sxy_);
    f.NaiveError = static_cast<double>(std::sqrt(ssr / (n_ - 2) / sxx_));
    f.StdError = f.NaiveError;
    if (blocks_ > 0) {
        // Sum of x-weighted residuals per block; their spread is the slope's honest variance.
        long double v = 0;
        int used = 0;
        for (int b = 0; b < blocks_; ++b) {
            const long double s = blockSums_[2 * b] - slope * blockSums_[2 * b + 1];
            used += blockSums_[2 * b + 1] > 0;
            v += s * s;
        }
        if (used >= 4) {
            v = v / (sxx_ * sxx_) * used / (used - 1);
            f.StdError = std::max(f.NaiveError, static_cast<double>(std::sqrt(v)));
            f.Blocks = used;
        }
    }
    f.Count = n_;
    f.FromMs = first_;
    f.ToMs = last_;
    return f;
}

} // namespace report
