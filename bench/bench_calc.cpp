// The Hall analysis of one report, as it runs ten times a second: position, zero correction, the
// compass marks (blip erased and grid redrawn under "Persistence" clear), the period sums and the
// ellipse steps. Drawing the marks is measured with the displays.
#include "analysis/u_calc.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

struct SwingSample {
    uint8_t N, S, E, W;
    uint16_t Counter;
    bool HalfSwing;
};

constexpr int SamplesPerPeriod = 160;
constexpr int Periods = 20;

uint8_t Sensor(double v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

// A slowly turning, slightly open ellipse of 0.4 position units, read by the four sensors.
std::vector<SwingSample> SyntheticSwing() {
    std::vector<SwingSample> samples;
    uint16_t lastClearCounter = 0;
    for (int i = 0; i < SamplesPerPeriod * Periods; ++i) {
        const int k = i % SamplesPerPeriod;
        const double phase = 2 * std::numbers::pi * k / SamplesPerPeriod;
        const double plane = 0.3 + 0.002 * i / SamplesPerPeriod;
        const double major = 0.4 * std::cos(phase), minor = 0.02 * std::sin(phase);
        const double x = major * std::cos(plane) - minor * std::sin(plane);
        const double y = major * std::sin(plane) + minor * std::cos(plane);
        const bool half = k >= SamplesPerPeriod / 4 && k < SamplesPerPeriod * 3 / 4;
        const auto count = static_cast<uint16_t>(41293L * k / SamplesPerPeriod);
        if (!half)
            lastClearCounter = count;
        samples.push_back({Sensor(128 * (1 + y)), Sensor(128 * (1 - y)), Sensor(128 * (1 + x)),
                           Sensor(128 * (1 - x)),
                           static_cast<uint16_t>(half ? count - lastClearCounter : count), half});
    }
    return samples;
}

void BM_ProcessHallDataSwingWithoutPersistence(benchmark::State& state) {
    CalcState Calc;
    HallSettings settings;
    settings.HallZeroAverageFactor = 0.1;
    settings.AutoZeroHallData = true;
    settings.SetPoint_Amplitude_mm = 230;
    const auto samples = SyntheticSwing();
    size_t i = 0;
    bool prevHalf = false;
    for (auto _ : state) {
        const SwingSample& s = samples[i];
        HallSample in;
        in.AdcHallNorth = s.N;
        in.AdcHallSouth = s.S;
        in.AdcHallEast = s.E;
        in.AdcHallWest = s.W;
        in.PositionCounter = s.Counter;
        in.HalfSwing = s.HalfSwing;
        // The centre pass opens each analysed half as its reset would; the data-log write stays out.
        if (s.HalfSwing && !prevHalf) {
            Calc.PrevDistanceSquared = 0;
            Calc.FoundFarest = Calc.HaveFirst = false;
        }
        prevHalf = s.HalfSwing;
        const HallResult result = ProcessHallData(Calc, in, settings);
        benchmark::DoNotOptimize(result.MarkCount);
        i = (i + 1) % samples.size();
    }
    state.SetItemsProcessed(state.iterations());
    // Plausibility: the analysed half ends opposite the plane angle (17 to 20 degrees), near -162.
    state.counters["precession_deg"] = Calc.PrecessionAngle_Degrees;
}
BENCHMARK(BM_ProcessHallDataSwingWithoutPersistence)->Unit(benchmark::kMicrosecond);

} // namespace
