// What a new record costs the measurement of a run that has grown for a day, a month or a year: the
// record taken in and the rates, errors, windows and suspension measured again, as pendulum-web does for
// every record. Flat from a day to a year, since closed blocks of the run are only merged.
#include "report_analysis.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace {

constexpr int64_t IntervalMs = 9050; // one record per swing, on the console's ticks
constexpr int64_t StartMs = 794'000'000'000;

// A swing turning at the Earth's rate for 52 degrees north, its angle logged in whole degrees, its minor
// axis from harmonics a little noisy.
class Records {
public:
    report::Sample Next() {
        const double hours = static_cast<double>(i_) * IntervalMs / 3.6e6;
        report::Sample s;
        s.TimeMs = StartMs + i_ * IntervalMs - (i_ % 2) * 50;
        s.Angle = static_cast<int16_t>(std::lround(std::remainder(20 - 11.85 * hours, 360.0)));
        s.Minor = static_cast<int16_t>(std::lround(300 + noise_(rng_)));
        s.Short = 3;
        s.ARim = 230;
        s.Temp = static_cast<int16_t>(215 + 15 * std::sin(hours / 24 * 6.283));
        s.Flags = report::Sample::HasAngle | report::Sample::HasShort | report::Sample::HasMinor;
        ++i_;
        return s;
    }

private:
    int64_t i_ = 0;
    std::mt19937_64 rng_{1};
    std::normal_distribution<double> noise_{0, 40};
};

void NewRecord(benchmark::State& state) {
    report::AnalysisOptions options;
    options.LatitudeDeg = 52;
    report::RunMeasure measure(options);
    Records records;
    const int64_t count = state.range(0) * 24 * 3600'000 / IntervalMs;
    for (int64_t i = 0; i < count; ++i)
        measure.Add(records.Next());
    measure.Result();
    for (auto _ : state) {
        measure.Add(records.Next());
        benchmark::DoNotOptimize(measure.Result());
    }
    state.counters["records"] = static_cast<double>(count);
}
BENCHMARK(NewRecord)->ArgName("days")->Arg(1)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);

} // namespace
