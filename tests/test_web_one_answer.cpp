// One run, one answer: the report's summary, its follow mode, the page's state, the visitors' rate and
// /metrics state the same final rate, error, latitude and theory check, read across a clock change.
#include "report_summary.h"
#include "run_zone.h"
#include "test_report_helpers.h"
#include "web/web_fixture.h"
#include "web_json.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <regex>
#include <sstream>

using namespace reporttest;
using namespace webtest;

namespace {

// 36 hours of a steadily turning flat swing around the autumn change of 2025, logged as
// the console does in Berlin's local time, a set per local day.
std::vector<fs::path> AutumnSets(const fs::path& dir, const run::LocalClock& berlin) {
    // Berlin's clocks go back at 01:00 UTC on this day, so the run has 18 hours on each side of
    // the change: 16200 records 8 s apart, from 09:00 local on the 25th to just before 20:00 on
    // the 26th.
    const int64_t change = At(2025, 10, 26, 1, 0, 0), from = change - 18 * Hour, interval = 8000;
    const int64_t count = 36 * 3600 / 8;
    const std::vector<std::string> lines = TurningRecords(from, count, interval, 40, -11.853);
    std::vector<fs::path> sets;
    std::vector<std::string> set;
    int64_t setDay = -1;
    for (int64_t i = 0; i < count; ++i) {
        // The records are evenly spaced in UTC and only the stamp is local: the offset falls from
        // two hours to one at the change, so the stamps from 02:00 to 03:00 come twice, both times
        // in the second set.
        const int64_t utc = from + i * interval, local = utc + berlin.OffsetAt(utc);
        // Local midnight is 22:00 UTC on the 25th, which gives two sets. The -1 in setDay makes
        // the first record open a set, when there is none before it to write.
        if (local / MsPerDay != setDay) {
            if (!set.empty())
                WriteLines(sets.back(), set);
            setDay = local / MsPerDay;
            sets.push_back(dir / (reporttest::Stamp(local).substr(0, 8) + "_0000.log"));
            set = Opening(local);
        }
        // The generated line starts with its UTC stamp; that is cut off by its length and the
        // local one put in front, leaving the measured values as they were.
        set.push_back(reporttest::Stamp(local) +
                      lines[static_cast<size_t>(i)].substr(reporttest::Stamp(utc).size()));
    }
    // The loop writes a set only when the next day begins, so the last one is still pending here.
    WriteLines(sets.back(), set);
    return sets;
}

// Runs the command in the shell and returns its stdout; stderr is dropped. The braces make the
// redirection cover the whole command, even one with several parts. The exit code sits in bits 8
// to 15 of the status, so an exit with 2 gives 0x200 and fails the expectation, but the output is
// still returned.
std::string Shell(const std::string& command) {
    const std::string out = (fs::temp_directory_path() / "one_answer_out.txt").string();
    EXPECT_EQ(std::system(("{ " + command + "; } >" + out + " 2>/dev/null").c_str()) & 0xff00, 0) << command;
    return ReadAll(out);
}

// The newline in front and the space behind let only a whole series name at the start of a line
// match, not a longer name or a HELP line. The caller therefore has to put a newline before the
// text, or its first line could not match. A missing series gives NaN, which equals nothing and so
// fails the comparison.
double MetricValue(const std::string& metrics, const std::string& series) {
    const size_t at = metrics.find("\n" + series + " ");
    if (at == std::string::npos)
        return std::nan("");
    return std::stod(metrics.substr(at + series.size() + 2));
}

TEST(OneAnswer, EveryOutputStatesTheSameFinalRateAcrossAClockChange) {
    TempWorkDir tmp;
    const run::LocalClock berlin = run::LocalClock::Load("Europe/Berlin");
    // The shell's commands inherit this working directory, so the same relative paths serve the
    // server and the report.
    fs::create_directories("logs");
    const std::vector<fs::path> sets = AutumnSets("logs", berlin);

    // The page, told the zone.
    web::ModelOptions o;
    o.Dir = "logs";
    o.PollSeconds = 0.1;
    o.TimeZone = "Europe/Berlin";
    o.Analysis.LatitudeDeg = 52;
    // Without the worker the constructor does one Step before the server's thread starts, so the
    // requests below are answered from that one reading and nothing moves on between them.
    Running web(o, false);
    const auto state = nlohmann::json::parse(Body(Get(web.Port(), "/api/v1/state")));
    // Stops here if there is no final rate, as reading a null as a number below would throw.
    ASSERT_TRUE(state["rate_deg_per_h"]["final"].is_number()) << state.dump();
    EXPECT_EQ(state["time_zone"], "Europe/Berlin");
    // The page's numbers are the reference: the other outputs are compared with them, or with the
    // text the report's own formatters make of them.
    report::FinalRate f;
    f.Rate = state["rate_deg_per_h"]["final"];
    f.Stat = state["rate_deg_per_h"]["final_stat"];
    f.Sys = state["rate_deg_per_h"]["final_sys"];
    f.Total = state["rate_deg_per_h"]["final_error"];
    const report::Latitude lat{state["latitude_deg"]["implied"], state["latitude_deg"]["stat"],
                               state["latitude_deg"]["sys"]};
    // The records turn at the rate of 52 degrees north, about 15.04 * sin(52) = 11.85 degrees per
    // hour, so the rate and the latitude have to come back together.
    EXPECT_NEAR(f.Rate, -11.853, 0.01);
    EXPECT_NEAR(lat.Degrees, 52, 0.1);
    EXPECT_NEAR(lat.Error(), state["latitude_deg"]["error"].get<double>(), 1e-12);
    const std::string check = state["rate_deg_per_h"]["theory_check"];
    EXPECT_EQ(check, "agrees");
    // The visitors' rate is the same measured rate.
    EXPECT_EQ(state["visitors"]["measured"], true);
    EXPECT_EQ(state["visitors"]["rate_deg_per_h"].get<double>(), f.Rate);

    // /metrics: the same numbers, to the last digit.
    const std::string metrics = "\n" + Body(Get(web.Port(), "/metrics"));
    // Compared exactly, so the metrics have to print enough digits to give back the same double.
    EXPECT_EQ(MetricValue(metrics, "pendulum_final_rate_degrees_per_hour"), f.Rate) << metrics;
    EXPECT_EQ(MetricValue(metrics, "pendulum_final_rate_error_degrees_per_hour{part=\"total\"}"), f.Total);
    EXPECT_EQ(MetricValue(metrics, "pendulum_implied_latitude_degrees"), lat.Degrees);
    EXPECT_EQ(MetricValue(metrics, "pendulum_implied_latitude_error_degrees"), lat.Error());
    // The verdict is in the label and the value is 1 for the one that holds, so the page's own
    // word picks the series.
    EXPECT_EQ(MetricValue(metrics, "pendulum_theory_check{check=\"" + check + "\"}"), 1);

    // The report's summary of the same files, in the same words as its own numbers give.
    std::string command = fmt::format("'{}' --timezone Europe/Berlin --latitude 52 --png r.png --windows-csv "
                                      "w.csv --csv s.csv",
                                      PENDULUM_REPORT_PATH);
    for (const fs::path& s : sets)
        command += " " + s.string();
    const std::string summary = Shell(command);
    // The search includes the padded label, so a number rounded differently or put on another line
    // is not found.
    EXPECT_NE(summary.find("Final            " + report::FinalText(f)), std::string::npos) << summary;
    EXPECT_NE(summary.find("Latitude         " + report::LatitudeText(lat)), std::string::npos) << summary;
    EXPECT_NE(summary.find("the final rate agrees with it"), std::string::npos) << summary;
    // Shows that the report saw the change inside the run, without which the agreement above would
    // prove less.
    EXPECT_NE(summary.find("1 clock change"), std::string::npos) << summary;

    // The CSV files: each row's values as the records and the windows have them.
    const double temp = record::Quantity(record::Column::Temp, static_cast<double>(Values{}.Temp));
    // Splits at each comma and knows no quoting, which is enough for cells that are numbers or
    // plain names.
    auto rows = [](const std::string& text) {
        std::vector<std::vector<std::string>> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> cells;
            std::istringstream l(line);
            for (std::string cell; std::getline(l, cell, ',');)
                cells.push_back(cell);
            out.push_back(cells);
        }
        return out;
    };
    const auto samples = rows(ReadAll("s.csv"));
    ASSERT_GT(samples.size(), 1u);
    EXPECT_EQ(samples[0][4], "temperature_c");
    // Every record was written with the same temperature, so each row must give exactly that
    // value; the first row is the header.
    for (size_t i = 1; i < samples.size(); ++i)
        ASSERT_EQ(std::stod(samples[i][4]), temp) << i;
    const auto series = rows(Body(Get(web.Port(), "/api/v1/series.csv")));
    ASSERT_GT(series.size(), 1u);
    for (size_t i = 1; i < series.size(); ++i)
        ASSERT_EQ(std::stod(series[i][4]), temp) << i;
    const auto windows = rows(ReadAll("w.csv"));
    ASSERT_GT(windows.size(), 1u);
    EXPECT_EQ(windows[0][4], "airy_deg_per_h") << ReadAll("w.csv").substr(0, 200);
    EXPECT_EQ(windows[0][5], "corrected_deg_per_h");
    for (size_t i = 1; i < windows.size(); ++i) {
        const double rate = std::stod(windows[i][2]), airy = std::stod(windows[i][4]),
                     corrected = std::stod(windows[i][5]);
        EXPECT_LT(std::fabs(airy), 0.2 * std::fabs(rate)) << i; // a flat swing has no Airy turn
        // The corrected rate comes from fitted slopes of the Airy integrals, the Airy column from
        // a mean over the window's records, so they agree closely but not exactly. An Airy turn of
        // 0.02 allows a difference of 0.001; the 1e-9 covers one of zero.
        EXPECT_NEAR(corrected, rate - airy, 0.05 * std::fabs(airy) + 1e-9) << i;
    }

    // Follow mode over the folder: its one line.
    const std::string line = Shell(
        fmt::format("timeout -s INT 8 '{}' --timezone Europe/Berlin --latitude 52 --follow logs --every 1 "
                    "--png f.png; true",
                    PENDULUM_REPORT_PATH));
    EXPECT_NE(line.find("final " + report::PlusMinus(f.Rate, f.Total)), std::string::npos) << line;
    EXPECT_NE(line.find("latitude " + report::FormatLatitude(lat)), std::string::npos) << line;
}

} // namespace
