// One simulated day against the simulator in lockstep, with a clock that crosses midnight: a new log
// set at the change of day, one record per swing period, and flat memory. Prints its figures.
#include "app/console.h"
#include "app/flags.h"
#include "app/u_main.h"
#include "logging/u_logging.h"
#include "support/console_run.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "util/physics.h"

#include <QCheckBox>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <malloc.h>
#include <memory>

namespace fs = std::filesystem;

namespace {

long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

size_t DataRecords(const std::string& file) {
    size_t n = 0;
    for (const auto& line : ReadLines(file))
        n += line.size() > 23 && line.compare(21, 2, " ,") == 0;
    return n;
}

TEST(LongRun, OneSimulatedDayAcrossMidnight) {
    TempWorkDir dir;
    FixedClock clock(LocalTime{2025, 2, 3, 12, 0, 0, 0});
    ErrorRecorder errors;
    SimProcess sim({"--lockstep", "--seed", "11", "--speedup", "10"});
    auto window = std::make_unique<TFrmMain>(dir.Path().string() + "/", false);
    window->console().Link.ArduinoIP = "127.0.0.1";
    window->console().Link.ArduinoPort = sim.Port();
    window->CbxTalk->setChecked(true);

    constexpr int TicksPerDay = 864000;
    size_t heapStart = 0;
    long rssStart = 0;
    for (int tick = 1; tick <= TicksPerDay; ++tick) {
        window->Run(&Console::TimerSendTimer);
        clock.Advance(100);
        if (tick % 3 == 0)
            window->Run(&Console::TimerBlinkTimer);
        if (tick % 10 == 0) {
            window->Run(&Console::TimerScreenShotTimer);
            window->Run(&Console::TimerSixMinutesTimer);
            window->Run(&Console::TimerTenDaysTimer);
        }
        if (tick % 100 == 0)
            window->Run(&Console::TimerCheckHeapTimer);
        if (tick == 36000) { // after the first hour: every buffer has reached its size
            heapStart = HeapInUse();
            rssStart = RssKb();
        }
    }
    const size_t heapEnd = HeapInUse();
    const long rssEnd = RssKb();

    const size_t before = DataRecords("25-02-03_1200.log");
    const size_t after = DataRecords("25-02-04_0000.log");
    std::printf(
        "one simulated day: %zu + %zu data records (before and after midnight), heap in use %zu -> %zu "
        "bytes, resident %ld -> %ld kB, %zu error reports\n",
        before, after, heapStart, heapEnd, rssStart, rssEnd, errors.Messages.size());

    EXPECT_TRUE(fs::exists("25-02-04_0000.event"));
    EXPECT_TRUE(fs::exists("25-02-04_0000.hall"));
    EXPECT_EQ(window->console().Logging.LogFileName, "25-02-04_0000.log");
    // Eight-second periods: 5400 in each half day, less the first while the analysis starts.
    EXPECT_GE(before, 5397u);
    EXPECT_LE(before, 5400u);
    EXPECT_GE(after, 5399u);
    EXPECT_LE(after, 5401u);
    EXPECT_LT(heapEnd, heapStart + 256 * 1024);
    EXPECT_LT(rssEnd, rssStart + 4 * 1024);
    EXPECT_TRUE(errors.Messages.empty());
    window.reset();
}

// Runs the report program on the logs of a run; returns its summary.
std::string RunReport(const std::string& args) {
    return RunForOutput(PENDULUM_REPORT_PATH, args);
}

double Field(const std::string& summary, const std::string& name) {
    const auto at = summary.find("\n" + name);
    return at == std::string::npos ? NAN : std::strtod(summary.c_str() + at + 1 + 17, nullptr);
}

// The error after the "±" of the corrected rate.
double CorrectedError(const std::string& summary) {
    const auto at = summary.find("\u00b1", summary.find("\nCorrected"));
    return at == std::string::npos ? NAN : std::strtod(summary.c_str() + at + 2, nullptr);
}

std::string Env(const char* name, const char* otherwise) {
    const char* v = std::getenv(name);
    return v ? v : otherwise;
}

// Hours of pendulum time against the simulator with a known rate, across a midnight; the report on the
// logs the console wrote finds that rate within its error, and with the ellipse's own turn taken off,
// the Earth's. PENDULUM_REPORT_HOURS, _SPEEDUP, _MINOR (mm), _DRIFT (mm per hour) and _LATITUDE (deg)
// change the run, PENDULUM_REPORT_KEEP names a folder that keeps logs and picture.
TEST(LongRun, ReportOnTheConsolesLogsFindsTheSimulatorsRate) {
    const double hours = std::atof(Env("PENDULUM_REPORT_HOURS", "6").c_str());
    const std::string speedup = Env("PENDULUM_REPORT_SPEEDUP", "10");
    const std::string minor = Env("PENDULUM_REPORT_MINOR", "4");
    const std::string drift = Env("PENDULUM_REPORT_DRIFT", "0");
    const std::string latitude = Env("PENDULUM_REPORT_LATITUDE", "52");
    TempWorkDir dir;
    FixedClock clock(LocalTime{2025, 2, 3, 21, 30, 0, 0});
    ErrorRecorder errors;
    SimProcess sim({"--lockstep", "--seed", "5", "--latitude", latitude, "--speedup", speedup, "--minor",
                    minor, "--minor-drift", drift});
    RunConsoleAgainstSim(dir.Path(), sim, clock, hours, true);
    ASSERT_TRUE(fs::exists("25-02-04_0000.log"));

    const std::string logs = QuotedDataLogs();
    const std::string summary = RunReport("--latitude " + latitude + " --png report.png" + logs);
    std::printf("%s", summary.c_str());
    // The simulated swing turns by the Earth's (sped-up) rate plus the own turn of its 230 mm ellipse,
    // (3/8) w a b / L^2 on the 8 s pendulum with the run's mean minor axis (it moves linearly); the
    // console's estimate of an open swing is good to about 0.1 %.
    const double length = physics::LengthFromPeriod_m(8.0);
    const double meanMinor = std::atof(minor.c_str()) + std::atof(drift.c_str()) * hours / 2;
    const double airy = physics::AiryRate_degPerHour(230, meanMinor, length, 8.0);
    const double earth =
        physics::FoucaultRate_degPerHour(std::atof(latitude.c_str())) * std::atof(speedup.c_str());
    EXPECT_NEAR(Field(summary, "Rate"), earth + airy,
                Field(summary, "Error") + 0.001 * std::fabs(earth + airy))
        << summary;
    EXPECT_NEAR(Field(summary, "Corrected"), earth, CorrectedError(summary) + 0.001 * std::fabs(earth))
        << summary;
    // The ellipse's own turn is measured, not assumed: the report's Airy share is the simulator's true
    // one (its minor axis in the frame that turns with the plane) to 1 %, which a hall-frame minor axis
    // (2 % narrower here) or a wrong length would miss.
    EXPECT_NEAR(Field(summary, "Airy"), airy, 0.01 * std::fabs(airy)) << summary;
    EXPECT_NE(summary.find("clockwise seen from above"), std::string::npos);
    EXPECT_NE(summary.find("Missing periods  0 records"), std::string::npos) << summary;
    EXPECT_TRUE(errors.Messages.empty());
    if (const char* keep = std::getenv("PENDULUM_REPORT_KEEP")) {
        fs::create_directories(keep);
        for (const auto& e : fs::directory_iterator("."))
            fs::copy(e.path(), fs::path(keep) / e.path().filename(), fs::copy_options::overwrite_existing);
    }
}

} // namespace
