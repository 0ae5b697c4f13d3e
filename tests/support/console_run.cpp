// The console run against the simulator for the long end-to-end tests.
#include "support/console_run.h"

#include "app/console.h"
#include "app/u_main.h"

#include <QCheckBox>
#include <memory>

void RunConsoleAgainstSim(const std::filesystem::path& folder, const SimProcess& sim, FixedClock& clock,
                          double hours, bool slowTimer) {
    // The empty function tests false in RunConsole, so nothing is called between the ticks.
    RunConsole(folder, sim.Port(), clock, hours, slowTimer, {});
}

void RunConsole(const std::filesystem::path& folder, const std::string& port, FixedClock& clock, double hours,
                bool slowTimer, const std::function<void()>& afterTick) {
    auto window = std::make_unique<TFrmMain>(folder.string() + "/", false);
    window->console().Link.ArduinoIP = "127.0.0.1";
    window->console().Link.ArduinoPort = port;
    window->CbxTalk->setChecked(true);
    // An hour is 36000 ticks of 100 ms, so 0.5 h runs 18000; the cast drops any part of a tick.
    const int ticks = static_cast<int>(hours * 36000);
    for (int tick = 1; tick <= ticks; ++tick) {
        window->Run(&Console::TimerSendTimer);
        // The callback comes before the clock moves on, so it still sees the time at which the
        // tick ran.
        if (afterTick)
            afterTick();
        clock.Advance(100);
        if (slowTimer && tick % 10 == 0)
            window->Run(&Console::TimerSixMinutesTimer);
    }
}

std::string QuotedDataLogs() {
    std::string logs;
    // The iterator gives the files in no set order, and the names are not sorted here; without
    // logs the result is empty.
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().extension() == ".log")
            logs += " '" + e.path().filename().string() + "'";
    return logs;
}
