/*
 * Ties the view's tick changes to the console's handlers before the console starts in its
 * temporary folder; log names are looked up at each read, so they follow the current set.
 */
#include "support/console_fixture.h"

void ConsoleTest::SetUp() {
    view.OnCheckChanged = [this](Ctl control) { RunHandler(console, control); };
    console.FormCreate(dir.Path().string() + "/");
}

void ConsoleTest::TearDown() {}

std::vector<std::string> ConsoleTest::DataLog() const {
    return ReadLines(Logging.LogFileName);
}
std::vector<std::string> ConsoleTest::EventLog() const {
    return ReadLines(Logging.EventLogFileName);
}
std::vector<std::string> ConsoleTest::HallLog() const {
    return ReadLines(Logging.HallDataLogFileName);
}
