#pragma once
// A console started afresh on plain state (no widgets) in a temporary working folder, and a scripted
// controller on loopback.
#include "app/console.h"
#include "app/text_view.h"
#include "support/loopback_peer.h"
#include "support/test_support.h"
#include "util/errors.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Files of the current set.
    std::vector<std::string> DataLog() const;
    std::vector<std::string> EventLog() const;
    std::vector<std::string> HallLog() const;

    TempWorkDir dir;
    FixedClock clock;
    ErrorRecorder errors;
    TextView view;
    Console console{view};
    // The console's state under its own names.
    OperatorFlags& Flags = console.Flags;
    PendulumParameters& Params = console.Params;
    ControllerReadings& Readings = console.Readings;
    LinkState& Link = console.Link;
    CalcState& Calc = console.Calc;
    TCompass& Compass = console.Compass;
    LinGraphState& LinGraph = console.LinGraph;
    LoggingState& Logging = console.Logging;
    TimerState& Timers = console.Timers;
};
