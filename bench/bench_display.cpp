// The two redraws that run most often: the time display at every centre pass, the compass grid at
// every report while "Persistence" is clear.
#include "display/u_compass.h"
#include "display/u_lingraph.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

// Text needs fonts and fonts need a GUI application; offscreen unless a platform was chosen.
void EnsureGuiApplication() {
    static int argc = 1;
    static char name[] = "bench_display";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(argc, argv);
}

void BM_LinGraphRefreshSixFullTraces(benchmark::State& state) {
    EnsureGuiApplication();
    Canvas canvas(LinGraphWidth, LinGraphHeight, clr::LinGraphBack);
    LinGraphState LinGraph;
    int n = 0;
    for (TTrace* t : {&LinGraph.Trace1, &LinGraph.Trace2, &LinGraph.Trace3, &LinGraph.Trace4,
                      &LinGraph.Trace5, &LinGraph.Trace6}) {
        ++n;
        // Zig-zags over the whole height, beyond it now and then, so that every segment is drawn.
        for (int k = 2; k <= NPoints; ++k)
            (*t)[k] = (k * 7 + n * 31) % 341 - 170;
    }
    for (auto _ : state) {
        LinGraph_Refresh(LinGraph, canvas, TraceVisibility{});
        benchmark::DoNotOptimize(canvas.Image().constBits());
    }
}
BENCHMARK(BM_LinGraphRefreshSixFullTraces)->Unit(benchmark::kMicrosecond);

void BM_CompassRedraw(benchmark::State& state) {
    Canvas window(1058, 638, clr::SkyBlue);
    TCompass Compass;
    Compass.Init(&window, 512, 3, 330);
    for (auto _ : state) {
        Compass.Redraw();
        benchmark::DoNotOptimize(window.Image().constBits());
    }
}
BENCHMARK(BM_CompassRedraw)->Unit(benchmark::kMicrosecond);

} // namespace
