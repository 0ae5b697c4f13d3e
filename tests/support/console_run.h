#pragma once
// The real console window against a simulator in lockstep, a tick per 100 ms of the test's clock, and
// the data logs it wrote.
#include "support/sim_process.h"
#include "support/test_support.h"

#include <filesystem>
#include <functional>
#include <string>

// Runs the console logging into folder for the given pendulum hours with Talk ticked; with
// slowTimer, the console's slow timer also runs every tenth tick.
void RunConsoleAgainstSim(const std::filesystem::path& folder, const SimProcess& sim, FixedClock& clock,
                          double hours, bool slowTimer = false);
// The same against a controller on a loopback port; afterTick runs after each tick, once its command
// has gone out.
void RunConsole(const std::filesystem::path& folder, const std::string& port, FixedClock& clock, double hours,
                bool slowTimer, const std::function<void()>& afterTick);

// The data logs in the working folder, each quoted and led by a space, for a report's command line.
std::string QuotedDataLogs();
