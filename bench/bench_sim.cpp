// Cost of the controller simulator's pendulum per simulated hour: the integration alone, and the
// lockstep exchange (command, 100 ms step, report) that a console run makes 36000 times an hour.
// A three-day lockstep run is 72 such hours.
#include "pendulum_model.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int ReportsPerHour = 36000;

sim::Config Setting() {
    sim::Config c;
    c.Seed = 3;
    return c;
}

// One simulated hour per iteration, in the 1 s chunks the model takes between drive corrections.
void BM_IntegrationHour(benchmark::State& state) {
    sim::PendulumModel m(Setting());
    m.ApplyCommand({cmd::EnableDrive, {}});
    for (auto _ : state) {
        m.Step(3600.0);
        benchmark::DoNotOptimize(m.Amplitude_mm());
    }
}
BENCHMARK(BM_IntegrationHour)->Unit(benchmark::kMillisecond);

// One simulated hour of lockstep reports per iteration, with the drive on as the console runs it.
void BM_LockstepHour(benchmark::State& state) {
    sim::PendulumModel m(Setting());
    const DecodedCommand command{cmd::EnableDrive, {}};
    for (auto _ : state) {
        for (int i = 0; i < ReportsPerHour; ++i) {
            m.ApplyCommand(command);
            m.Step(sim::ReportInterval_s);
            benchmark::DoNotOptimize(m.BuildReport());
        }
    }
    state.counters["reports"] = benchmark::Counter(static_cast<double>(state.iterations()) * ReportsPerHour,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LockstepHour)->Unit(benchmark::kMillisecond);

} // namespace
