// The report's time zones: local stamps to UTC across clock changes, and a run's rate unchanged by them.
#include "run_zone.h"
#include "test_report_helpers.h"

#include "report_summary.h"

#include <cstdlib>

namespace {

using namespace reporttest;

// Berlin in 2025: summer time from 30 March 01:00 UTC to 26 October 01:00 UTC.
const int64_t Spring = At(2025, 3, 30, 1, 0, 0);
const int64_t Autumn = At(2025, 10, 26, 1, 0, 0);

TEST(ReportTime, BerlinStampsToUtc) {
    const LocalClock berlin = LocalClock::Load("Europe/Berlin");
    EXPECT_EQ(berlin.Name(), "Europe/Berlin");
    struct Case {
        int64_t Local;
        int64_t Utc;
    };
    // One file's stamps in order: winter, the skipped hour's edges, summer, the repeated hour twice.
    const Case cases[] = {
        {At(2025, 1, 15, 12, 0, 0), At(2025, 1, 15, 11, 0, 0)},
        {At(2025, 3, 30, 1, 59, 59), Spring - 1000},
        {At(2025, 3, 30, 3, 0, 0), Spring},
        {At(2025, 7, 1, 12, 0, 0), At(2025, 7, 1, 10, 0, 0)},
        {At(2025, 10, 26, 2, 30, 0), Autumn - 30 * Minute}, // first pass
        {At(2025, 10, 26, 2, 59, 52), Autumn - 8000},
        {At(2025, 10, 26, 2, 0, 0), Autumn}, // the clock went back: second pass
        {At(2025, 10, 26, 2, 30, 0), Autumn + 30 * Minute},
        {At(2025, 10, 26, 3, 0, 0), Autumn + Hour},
        {At(2025, 12, 24, 18, 0, 0), At(2025, 12, 24, 17, 0, 0)},
    };
    std::optional<int64_t> previous;
    for (const Case& c : cases)
        EXPECT_EQ(berlin.ToUtc(c.Local, previous), c.Utc) << Stamp(c.Local);
    EXPECT_EQ(berlin.ChangesWithin(At(2025, 1, 1, 0, 0, 0), At(2026, 1, 1, 0, 0, 0)), 2);
    EXPECT_EQ(berlin.ChangesWithin(Spring + 1, Autumn - 1), 0);
    EXPECT_EQ(berlin.OffsetAt(Spring), 2 * Hour);
    EXPECT_EQ(berlin.OffsetAt(Autumn), Hour);
    // A file that starts within the repeated hour takes its first pass.
    std::optional<int64_t> fresh;
    EXPECT_EQ(berlin.ToUtc(At(2025, 10, 26, 2, 10, 0), fresh), Autumn - 50 * Minute);
}

TEST(ReportTime, UtcAndUnknownZones) {
    const LocalClock utc = LocalClock::Load("UTC");
    std::optional<int64_t> previous;
    EXPECT_EQ(utc.ToUtc(Start, previous), Start);
    EXPECT_EQ(utc.ChangesWithin(0, At(2030, 1, 1, 0, 0, 0)), 0);
    EXPECT_THROW(LocalClock::Load("Nowhere/Atlantis"), ReportError);
}

// Three days of a pendulum turning steadily, logged as the console does in local Berlin time (one
// set per local day), around one clock change; the rate is the same as from the logs without it.
TEST(ReportTime, RateAcrossClockChanges) {
    const LocalClock berlin = LocalClock::Load("Europe/Berlin");
    const double rate = -11.853;
    for (const int64_t change : {Spring, Autumn}) {
        SCOPED_TRACE(FormatTime(change));
        TempWorkDir dir;
        const int64_t from = change - 30 * Hour, interval = 8000, count = 3 * 24 * 3600 / 8;
        std::vector<std::string> lines = TurningRecords(from, count, interval, 40, rate);
        // The same lines, stamped with the local clock and cut into sets at local midnight.
        std::vector<fs::path> local, plain{"plain.log"};
        WriteLines(plain.front(), lines);
        std::vector<std::string> set;
        int64_t setDay = -1;
        for (int64_t i = 0; i < count; ++i) {
            const int64_t utc = from + i * interval;
            const int64_t l = utc + berlin.OffsetAt(utc);
            if (l / MsPerDay != setDay) {
                if (!set.empty())
                    WriteLines(local.back(), set);
                setDay = l / MsPerDay;
                local.push_back(Stamp(l).substr(0, 8) + ".log");
                set = Opening(l);
            }
            set.push_back(Stamp(l) + lines[static_cast<size_t>(i)].substr(Stamp(utc).size()));
        }
        WriteLines(local.back(), set);

        ParsedLogs plainLogs = ReadLogs(plain);
        const RunReport reference = AnalyseRun(plainLogs, Opts());
        ParsedLogs localLogs = ReadLogs(local, &berlin);
        const RunReport r = AnalyseRun(localLogs, Opts());
        EXPECT_NEAR(reference.Fit.Rate, rate, 0.002);
        EXPECT_NEAR(r.Fit.Rate, reference.Fit.Rate, 0.01);
        EXPECT_EQ(r.Gaps.Count, 0);
        EXPECT_EQ(r.RecordCount, count);
        EXPECT_EQ(berlin.ChangesWithin(r.FromMs, r.ToMs), 1);
        // Read as UTC, the same logs show a gap or an overlap and a wrong rate.
        ParsedLogs naive = ReadLogs(local);
        const RunReport wrong = AnalyseRun(naive, Opts());
        EXPECT_GT(std::abs(wrong.Fit.Rate - rate), 0.1);

        // The program, told the zone, says so and how many clock changes the run crosses.
        std::string command = fmt::format("'{}' --timezone Europe/Berlin --png r.png", PENDULUM_REPORT_PATH);
        for (const fs::path& f : local)
            command += " " + f.string();
        ASSERT_EQ(std::system((command + " >out.txt 2>err.txt").c_str()), 0) << ReadAll("err.txt");
        const std::string out = ReadAll("out.txt");
        EXPECT_NE(out.find("Europe/Berlin"), std::string::npos) << out;
        EXPECT_NE(out.find("1 clock change"), std::string::npos) << out;
        EXPECT_NE(out.find("0 records in 0 gaps"), std::string::npos) << out;
        EXPECT_EQ(ReadAll("err.txt"), "");
    }
}

} // namespace
