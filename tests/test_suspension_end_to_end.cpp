// An uneven suspension end to end: the real console against the simulator in lockstep (a suspension
// whose periods differ by 5e-5, driven at the centre only, the Earth sped up tenfold so that the swing
// turns half round in under two hours), then the report on the console's logs names the suspension.
#include "support/console_run.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "util/physics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string RunReport(const std::string& args) {
    return RunForOutput(PENDULUM_REPORT_PATH, args);
}

std::string Line(const std::string& summary, const std::string& label) {
    const auto at = summary.find("\n" + label);
    if (at == std::string::npos)
        return {};
    return summary.substr(at + 1, summary.find('\n', at + 1) - at - 1);
}

// "1.00·10⁻⁵" as a number: the mantissa times ten to the superscript power.
double PowerOfTen(const std::string& text) {
    char* end = nullptr;
    const double mantissa = std::strtod(text.c_str(), &end);
    std::string rest(end);
    const std::string times = "\u00b710";
    if (rest.rfind(times, 0) != 0)
        return mantissa;
    rest.erase(0, times.size());
    static const char* const Digits[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                         "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
    int sign = 1, power = 0;
    if (rest.rfind("\u207b", 0) == 0) {
        sign = -1;
        rest.erase(0, std::string("\u207b").size());
    }
    for (bool more = true; more;) {
        more = false;
        for (int d = 0; d < 10; ++d)
            if (rest.rfind(Digits[d], 0) == 0) {
                power = power * 10 + d;
                rest.erase(0, std::string(Digits[d]).size());
                more = true;
            }
    }
    return mantissa * std::pow(10.0, sign * power);
}

// Runs the console against the simulator for the given pendulum hours and returns the report's summary.
std::string ConsoleRun(const std::vector<std::string>& simOptions, double hours,
                       const std::string& speedup = "10", const std::string& reportOptions = "",
                       const std::string& keepAs = "") {
    TempWorkDir dir;
    FixedClock clock(LocalTime{2025, 2, 3, 10, 0, 0, 0});
    ErrorRecorder errors;
    std::vector<std::string> options = {"--lockstep", "--seed", "9", "--speedup", speedup};
    options.insert(options.end(), simOptions.begin(), simOptions.end());
    SimProcess sim(options);
    RunConsoleAgainstSim(dir.Path(), sim, clock, hours);
    EXPECT_TRUE(errors.Messages.empty());
    const std::string logs = QuotedDataLogs();
    if (const char* keep = std::getenv("PENDULUM_SUSPENSION_KEEP")) {
        const fs::path to = fs::path(keep) / keepAs;
        fs::create_directories(to);
        for (const auto& e : fs::directory_iterator("."))
            fs::copy(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
    }
    return RunReport(reportOptions + "--png report.png" + logs);
}

TEST(SuspensionEndToEnd, TheReportNamesTheSimulatorsUnevenSuspension) {
    const std::string summary =
        ConsoleRun({"--anisotropy", "5e-5", "--anisotropy-axis", "32", "--drive", "centre", "--minor", "0"},
                   1.8, "10", "--decay 3600 ");
    const std::string line = Line(summary, "Suspension");
    std::printf("%s\n", line.c_str());
    ASSERT_NE(line.find("an uneven suspension: dT/T = "), std::string::npos) << summary;
    // "dT/T = 1.00·10⁻⁵ ± 0.01·10⁻⁵, long axis at 32.0° ± 0.2°"
    const double dtt = PowerOfTen(line.substr(line.find("dT/T = ") + 7));
    const double axis = std::strtod(line.c_str() + line.find("long axis at ") + 13, nullptr);
    // Only a few turns of the plane and whole-degree phases in the logs: a loose check of the size and
    // the axis (the synthetic series and the simulator's truth check the fit closely).
    EXPECT_NEAR(dtt, 5e-5, 1.5e-5) << line;
    EXPECT_NEAR(axis, 32.0, 15.0) << line;
}

// Days of real Earth rate, a table of pendulums driven at the centre only: the diagnosis finds the
// suspension it was given (or none), the corrected rate is the Earth's and the implied latitude's total
// error covers the truth. Minutes of CPU a simulated day, so it runs only when PENDULUM_SUSPENSION_DAYS
// is set (e.g. 3); PENDULUM_SUSPENSION_KEEP keeps each run's logs in a folder of its own.
struct DaysRun {
    const char* Name;
    std::vector<std::string> Sim;
    std::string Report;
    double DTT; // 0: no significant anisotropy expected
    double Axis;
};

// Named in test listings by the run's name.
void PrintTo(const DaysRun& run, std::ostream* out) {
    *out << run.Name;
}

class SuspensionDays : public testing::TestWithParam<DaysRun> {};

TEST_P(SuspensionDays, DiagnosisRateAndLatitudeAtTheEarthsRate) {
    const char* days = std::getenv("PENDULUM_SUSPENSION_DAYS");
    if (!days)
        GTEST_SKIP() << "set PENDULUM_SUSPENSION_DAYS to run";
    const DaysRun& run = GetParam();
    std::vector<std::string> sim = {"--drive", "centre", "--latitude", "52"};
    sim.insert(sim.end(), run.Sim.begin(), run.Sim.end());
    const std::string summary = ConsoleRun(sim, 24.0 * std::atof(days), "1", run.Report, run.Name);
    std::printf("%s\n", summary.c_str());
    const std::string line = Line(summary, "Suspension");
    if (run.DTT > 0) {
        ASSERT_NE(line.find("an uneven suspension: dT/T = "), std::string::npos) << summary;
        const double dtt = PowerOfTen(line.substr(line.find("dT/T = ") + 7));
        const double axis = std::strtod(line.c_str() + line.find("long axis at ") + 13, nullptr);
        EXPECT_NEAR(dtt, run.DTT, 0.15 * run.DTT) << line;
        EXPECT_NEAR(std::remainder(axis - run.Axis, 180.0), 0.0, 5.0) << line;
    } else {
        EXPECT_NE(line.find("no significant anisotropy"), std::string::npos) << line;
    }
    const std::string corrected = Line(summary, "Corrected");
    const double rate = std::strtod(corrected.c_str() + corrected.find_first_of("+-0123456789"), nullptr);
    EXPECT_NEAR(rate, physics::FoucaultRate_degPerHour(52), 0.03) << summary;
    // "Latitude budget  52.01 ± 0.02 (stat) ± 0.03 (sys) deg": the total covers the truth.
    const std::string budget = Line(summary, "Latitude budget");
    ASSERT_FALSE(budget.empty()) << summary;
    const char* at = budget.c_str() + budget.find_first_of("+-0123456789");
    char* end = nullptr;
    const double latitude = std::strtod(at, &end);
    const double stat = std::strtod(std::strstr(end, "\u00b1") + 2, &end);
    const double sys = std::strtod(std::strstr(end, "\u00b1") + 2, nullptr);
    EXPECT_LE(std::fabs(latitude - 52.0), std::hypot(stat, sys)) << budget;
}

INSTANTIATE_TEST_SUITE_P(
    Pendulums, SuspensionDays,
    testing::Values(
        DaysRun{"Uneven", {"--anisotropy", "1e-5", "--anisotropy-axis", "30"}, "--decay 3600 ", 1e-5, 30},
        DaysRun{"Even", {"--anisotropy", "0"}, "--decay 3600 ", 0, 0},
        DaysRun{"QuadraticDrag", {"--drag", "quadratic"}, "--decay 3600 --drag quadratic ", 0, 0},
        DaysRun{"UnevenQuadraticDrag",
                {"--anisotropy", "1e-5", "--anisotropy-axis", "120", "--drag", "quadratic"},
                "--decay 3600 --drag quadratic ",
                1e-5,
                120}),
    [](const testing::TestParamInfo<DaysRun>& info) { return std::string(info.param.Name); });

} // namespace
