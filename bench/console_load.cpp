// Runs the real console window with its real timers against a simulator for a while and reports its
// CPU share and resident memory. Talk is ticked as the operator would.
#include "app/console.h"
#include "app/u_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    return -1;
}

// The scheduler's own running time of all threads: exact, where getrusage can be sampled at the timer
// tick (a few ms), too coarse for a process that runs a fraction of a percent.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    std::string port = std::to_string(BuiltInControllerPort);
    int seconds = 60;
    bool idle = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--port")
            port = argv[i + 1];
        else if (a == "--seconds")
            seconds = std::atoi(argv[i + 1]);
        else if (a == "--idle")
            idle = std::atoi(argv[i + 1]) != 0;
    }
    PrepareDisplayEnvironment();
    QApplication app(argc, argv);
    const auto folder = std::filesystem::temp_directory_path() / "pendulum-console-load";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);

    TFrmMain window(folder.string() + "/", true);
    window.show();
    window.console().Link.ArduinoPort = port;
    // Idle: the window shown with its timers running and "Talk" unticked.
    if (!idle)
        window.CbxTalk->setChecked(true);

    // Measure after a settling second, so start-up costs are not counted.
    double cpu0 = 0;
    long rss0 = 0;
    auto wall0 = std::chrono::steady_clock::now();
    int reports0 = 0;
    int reports = 0;
    uint8_t lastIn = 0;
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&] {
        reports += static_cast<uint8_t>(window.console().Link.InCount - lastIn);
        lastIn = window.console().Link.InCount;
    });
    // Once a second is often enough (at most ten reports) and adds few wake-ups of its own.
    counter.start(1000);
    QTimer::singleShot(1000, [&] {
        cpu0 = CpuSeconds();
        rss0 = StatusKb("VmRSS:");
        wall0 = std::chrono::steady_clock::now();
        reports0 = reports;
    });
    QTimer::singleShot((seconds + 1) * 1000, &app, &QApplication::quit);
    app.exec();

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = CpuSeconds() - cpu0;
    std::printf("measured %.1f s %s: %d reports, CPU %.2f s = %.2f %% of one core, RSS %ld kB at start, "
                "%ld kB at end, peak %ld kB\n",
                wall, idle ? "idle" : "talking", reports - reports0, cpu, 100.0 * cpu / wall, rss0,
                StatusKb("VmRSS:"), StatusKb("VmHWM:"));
    return 0;
}
