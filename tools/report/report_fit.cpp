// Least-squares lines over a whole run with an error from contiguous time blocks.
#include "report_fit.h"

namespace report {

// Fits a straight line to angles over time and estimates how uncertain its slope is. LineFitter
// puts each point into the whole run's moments and into one block of equal time, and Result passes
// both to FitLine. Points must come in time order, because the first and last added become the
// fit's time span.
double RateFit::At(int64_t timeMs) const {
    return Intercept + Rate * static_cast<double>(timeMs - OriginMs) / MsPerHour;
}

// 350 points give 0, 400 give 4 blocks, and 2000 or more give 20.
int ErrorBlocks(int64_t count) {
    const int64_t k = std::min<int64_t>(20, count / 100);
    return k >= 4 ? static_cast<int>(k) : 0;
}

std::optional<RateFit> FitLine(const LineMoments& all, const std::vector<LineMoments>& blocks,
                               int64_t originMs, int64_t fromMs, int64_t toMs) {
    const long double n = all.N, sxx = all.Co(0, 0), sxy = all.Co(0, 1), syy = all.Co(1, 1);
    if (n < 3 || !(sxx > 0))
        return std::nullopt;
    RateFit f;
    f.OriginMs = originMs;
    const long double slope = sxy / sxx;
    f.Rate = static_cast<double>(slope);
    f.Intercept = static_cast<double>(all.Mean[1] - slope * all.Mean[0]);
    // Rounding can push the difference just below zero, which the square root must not see.
    const long double ssr = std::max<long double>(0, syy - slope * sxy);
    f.NaiveError = static_cast<double>(std::sqrt(ssr / (n - 2) / sxx));
    f.StdError = f.NaiveError;
    // Sum of x-weighted residuals per block; their spread is the slope's honest variance.
    std::vector<std::array<long double, 1>> scores;
    for (const LineMoments& b : blocks) {
        if (b.N == 0)
            continue;
        // Moves the block's sums from its own means to the whole run's, where the slope's
        // residuals are measured.
        const long double dx = b.Mean[0] - all.Mean[0], dy = b.Mean[1] - all.Mean[1];
        const long double bxx = b.Co(0, 0) + b.N * dx * dx, bxy = b.Co(0, 1) + b.N * dx * dy;
        if (bxx > 0)
            scores.push_back({bxy - slope * bxx});
    }
    // Empty blocks add no score; with fewer than four scores the naive error stands and Blocks
    // stays 0.
    if (const auto v = ClusteredCovariance<1>({{{1 / sxx}}}, scores)) {
        f.StdError = std::max(f.NaiveError, static_cast<double>(std::sqrt((*v)[0][0])));
        f.Blocks = static_cast<int>(scores.size());
    }
    f.Count = static_cast<int64_t>(n);
    f.FromMs = fromMs;
    f.ToMs = toMs;
    return f;
}

LineFitter::LineFitter(int64_t originMs, int64_t spanMs, int64_t count)
    : origin_(originMs), span_(std::max<int64_t>(spanMs, 1)),
      blocks_(static_cast<size_t>(ErrorBlocks(count))) {}

void LineFitter::Add(int64_t t, double y) {
    if (all_.N == 0)
        first_ = t;
    last_ = t;
    const std::array<double, 2> v{X(t), y};
    all_.Add(v);
    if (!blocks_.empty()) {
        const auto k = static_cast<int64_t>(blocks_.size());
        // Dividing by span_ + 1 keeps the last moment in the last block: with 4 blocks and a span
        // of 999, 999 * 4 / 1000 is 3. The clamp takes in points outside the span.
        blocks_[static_cast<size_t>(std::clamp<int64_t>((t - origin_) * k / (span_ + 1), 0, k - 1))].Add(v);
    }
}

std::optional<RateFit> LineFitter::Result() const {
    return FitLine(all_, blocks_, origin_, first_, last_);
}

} // namespace report
