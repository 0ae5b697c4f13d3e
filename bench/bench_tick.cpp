// One full 100 ms tick against the simulator in lockstep: receive, decode, analyse, draw on the compass
// with "Persistence" off, log, build and send the command.
#include "app/console.h"
#include "app/flags.h"
#include "app/text_view.h"
#include "logging/u_logging.h"
#include "support/sim_process.h"
#include "util/u_timestrings.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Qt holds on to argc and argv by reference, so they are static like the application, and repeated
// calls return the same instance. The platform must be set before construction; the final 0 keeps
// one already chosen in the environment.
QGuiApplication& App() {
    static int argc = 1;
    static char name[] = "bench_tick";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(argc, argv);
    return app;
}

void BM_FullTickAgainstSimulator(benchmark::State& state) {
    App();
    const auto folder = std::filesystem::temp_directory_path() / "pendulum-bench-tick";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);

    std::unique_ptr<SimProcess> sim;
    try {
        sim = std::make_unique<SimProcess>(std::vector<std::string>{"--lockstep", "--seed", "3"});
    } catch (const std::runtime_error& e) {
        state.SkipWithError(e.what());
        return;
    }
    const std::string port = sim->Port();

    TextView view;
    Console console(view);
    console.FormCreate(folder.string() + "/");
    console.Link.ArduinoIP = "127.0.0.1";
    console.Link.ArduinoPort = port;
    view.SetCheckedQuiet(Ctl::CbxPersistence, false);
    console.Flags.Persistence = false;
    console.StartTalking();
    // In lockstep these are 100 steps of 100 ms, 10 s in all and so more than one default 8 s
    // swing, run before timing begins.
    for (int i = 0; i < 100; ++i) // into the swing
        console.TimerSendTimer();
    int64_t ticks = 0;
    int64_t reports = 0;
    for (auto _ : state) {
        // InCount is one byte and wraps from 255 to 0, so it is tested for change, not for growth.
        // A tick adds at most 1, however many reports it took in.
        const uint8_t before = console.Link.InCount;
        console.TimerSendTimer();
        reports += console.Link.InCount != before;
        ++ticks;
    }
    // At 1 each timed tick took in a report; a lower value means the mean time includes ticks
    // without one.
    state.counters["reports per tick"] = static_cast<double>(reports) / static_cast<double>(ticks);
    console.StopTalking();
    sim->Stop();
}
BENCHMARK(BM_FullTickAgainstSimulator)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

} // namespace
