// The report's fitting stage: the block error of serially correlated residuals.
#include "report_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace report;

constexpr int64_t Hour = MsPerHour;

TEST(ReportError, AllowsForSeriallyCorrelatedResiduals) {
    // The console's running averages make neighbouring angles err alike: residuals of a strongly
    // correlated series, fitted over many seeds, scatter far more than the independent-residual
    // error claims, and about as much as the block error says.
    constexpr int Runs = 40, Points = 5000;
    constexpr double TrueRate = 0.5;
    double scatter = 0, naive = 0, honest = 0;
    for (int seed = 0; seed < Runs; ++seed) {
        std::mt19937_64 rng(static_cast<uint64_t>(seed));
        std::normal_distribution<double> noise(0, 0.2);
        std::vector<double> ys(Points);
        double wobble = 0;
        for (double& y : ys)
            y = wobble = 0.98 * wobble + noise(rng);
        LineFitter fit(0, (Points - 1) * 4000, Points);
        for (int pass = 1; pass <= 2; ++pass)
            for (int i = 0; i < Points; ++i) {
                const int64_t t = i * 4000;
                const double y = TrueRate * static_cast<double>(t) / Hour + ys[static_cast<size_t>(i)];
                pass == 1 ? fit.Pass1(t, y) : fit.Pass2(t, y);
            }
        const RateFit f = fit.Result().value();
        EXPECT_EQ(f.Blocks, 20);
        scatter += (f.Rate - TrueRate) * (f.Rate - TrueRate);
        naive += f.NaiveError;
        honest += f.StdError;
    }
    scatter = std::sqrt(scatter / Runs);
    naive /= Runs;
    honest /= Runs;
    EXPECT_GT(scatter / naive, 4.0) << scatter << " " << naive;
    EXPECT_GT(honest / scatter, 0.6) << honest << " " << scatter;
    EXPECT_LT(honest / scatter, 1.6) << honest << " " << scatter;
}

} // namespace
