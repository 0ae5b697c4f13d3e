// The report's fitting stage: the block error of serially correlated residuals, whole run and windows.
#include "report_fit.h"
#include "test_report_helpers.h"

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace reporttest;

// Samples of a flat swing turning at rate, one every intervalMs over the given spans (hours from
// the start), the angle off by noise(i) degrees and logged in whole degrees as the console does.
template <typename Noise>
ParsedLogs Turning(double rate, int64_t intervalMs, const std::vector<std::pair<double, double>>& spans,
                   Noise noise) {
    ParsedLogs logs;
    for (const auto& [from, to] : spans)
        for (auto t = static_cast<int64_t>(from * Hour); t < static_cast<int64_t>(to * Hour);
             t += intervalMs) {
            Sample x{.TimeMs = Start + t, .ARim = 123, .Flags = Sample::HasAngle | Sample::HasShort};
            x.Angle = static_cast<int16_t>(LoggedAngle(rate * static_cast<double>(t) / Hour + noise()));
            logs.Samples.push_back(x);
        }
    return logs;
}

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
        for (int i = 0; i < Points; ++i) {
            const int64_t t = i * 4000;
            fit.Add(t, TrueRate * static_cast<double>(t) / Hour + ys[static_cast<size_t>(i)]);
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

TEST(ReportError, WindowRatesAllowForSeriallyCorrelatedResiduals) {
    // The first and the last 6 h window of a day of strongly correlated angles, over many seeds: their
    // rates scatter about as much as their stated error says, not 3 or 10 times more.
    constexpr int Runs = 40;
    constexpr double TrueRate = -11.85;
    double scatter = 0, stated = 0;
    int count = 0;
    for (int seed = 0; seed < Runs; ++seed) {
        std::mt19937_64 rng(static_cast<uint64_t>(seed));
        std::normal_distribution<double> step(0, 0.5);
        double wobble = 0;
        ParsedLogs logs =
            Turning(TrueRate, 4000, {{0, 24}}, [&] { return wobble = 0.98 * wobble + step(rng); });
        const RunReport r = AnalyseRun(logs, Opts(6.0));
        ASSERT_GE(r.Windows.size(), 2u);
        for (const WindowRate& w : {r.Windows.front(), r.Windows.back()}) {
            scatter += (w.Rate - TrueRate) * (w.Rate - TrueRate);
            stated += w.StdError;
            ++count;
        }
    }
    scatter = std::sqrt(scatter / count);
    stated /= count;
    EXPECT_GT(stated / scatter, 0.6) << stated << " " << scatter;
    EXPECT_LT(stated / scatter, 1.6) << stated << " " << scatter;
}

TEST(ReportWindows, RefusesWindowsCoveredForLessThanHalfTheirSpan) {
    // Records over 0-10 h and 20-30 h: windows of 6 h reaching into the gap keep 0 to 6 h of
    // records; one starting at 8.2 h keeps 1.8 h (30 %) and must be refused, one at 7 h (on the windows'
    // grid of blocks, up to a block earlier) keeps half.
    ParsedLogs logs = Turning(-11.85, 4000, {{0, 10}, {20, 30}}, [] { return 0.0; });
    const RunReport r = AnalyseRun(logs, Opts(6.0));
    const int64_t block = RunMeasure(Opts(6.0)).BlockMs();
    const int64_t settle = 5 * Minute; // left out after the gap
    bool half = false;
    int thin = 0;
    for (const WindowRate& w : r.Windows) {
        const int64_t covered =
            std::max<int64_t>(0, std::min(w.ToMs, Start + 10 * Hour) - std::max(w.FromMs, Start)) +
            std::max<int64_t>(0, std::min(w.ToMs, Start + 30 * Hour) -
                                     std::max(w.FromMs, Start + 20 * Hour + settle));
        thin += 2 * covered < 6 * Hour - 2 * 4000;
        half |= w.FromMs >= Start + 7 * Hour - block && w.FromMs <= Start + 7 * Hour;
    }
    EXPECT_EQ(thin, 0);
    EXPECT_TRUE(half);
    EXPECT_TRUE(std::none_of(r.Windows.begin(), r.Windows.end(), [&](const WindowRate& w) {
        return w.FromMs >= Start + 8 * Hour && w.FromMs <= Start + 8 * Hour + 24 * Minute;
    }));
}

// Residuals that alternate from one point to the next cancel within every block: the block error
// comes out near nothing, and the error stays the independent-residual one.
TEST(ReportError, NeverBelowTheIndependentResidualError) {
    constexpr int Points = 4000;
    LineFitter fit(0, (Points - 1) * 4000, Points);
    for (int i = 0; i < Points; ++i) {
        const int64_t t = i * 4000;
        fit.Add(t, 0.5 * static_cast<double>(t) / Hour + (i % 2 ? 0.3 : -0.3));
    }
    const RateFit f = fit.Result().value();
    EXPECT_EQ(f.Blocks, 20);
    EXPECT_GT(f.NaiveError, 0);
    EXPECT_EQ(f.StdError, f.NaiveError);
}

} // namespace
