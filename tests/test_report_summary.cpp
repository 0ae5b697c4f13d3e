// The report's summary texts: the rows of the table and the one line of follow mode.
#include "report_summary.h"
#include "test_report_helpers.h"

#include "util/physics.h"

namespace {

using namespace reporttest;

// A run measured elsewhere: three hours of 4.487 s records turning faster than the Earth can.
RunReport MadeUpRun() {
    RunReport r;
    r.Options.SettleMinutes = 5;
    r.Files = 1;
    // The counts agree with the span: 10800 s / 4.487 s is about 2407 records, and 5 minutes of
    // settling take about 67 of them, which leaves the 2340 fitted points.
    r.RecordCount = r.AngleCount = 2407;
    r.FittedPoints = 2340;
    r.FromMs = Start;
    r.ToMs = Start + 3 * Hour;
    r.Gaps.MedianIntervalMs = 4487;
    r.PeriodS = 4.487;
    // One record stands for one full swing, so the record interval is also the period; 4.487 s
    // gives the 5.003 m expected in the Length row.
    r.LengthM = physics::LengthFromPeriod_m(r.PeriodS);
    // The size of the rate must stay above the Earth's turning rate of about 15.04 deg/h, or the
    // Latitude row would no longer say "none".
    r.Fit.Rate = r.Corrected.Rate = -16.5;
    r.Fit.StdError = r.Corrected.StdError = 0.02;
    r.Errors.Rate = r.Corrected.Rate;
    r.Errors.Stat = r.Errors.Total = r.Corrected.StdError;
    // Conclude takes the errors as its input, so they have to be filled in first; nullopt stands
    // for a run without --latitude.
    r.Final = Conclude(r.Errors, std::nullopt);
    return r;
}

TEST(ReportSummary, RowsOfTheTableAndTheOneLine) {
    const RunReport r = MadeUpRun();
    const std::string summary = FormatSummary(r);
    const std::string rows[] = {
        "Span             2025-02-03 07:04:09 to 2025-02-03 10:04:09 (3.00 h)\n",
        "Records          2407 from 1 file\n",
        "Missing periods  0 records in 0 gaps (record interval 4.5 s)\n",
        "Fitted           2340 of 2407 angles (settling: 5 min after the start and after long gaps)\n",
        "Rate             -16.500 deg/h (measured)\n",
        fmt::format("Length           5.003 m (from the mean record interval 4.4870 s without gaps, one "
                    "record per full swing, g = {:g} m/s^2)\n",
                    physics::Gravity),
        "Theory           n/a (no --latitude given)\n",
        fmt::format("Latitude         none: the final rate exceeds the Earth's {:.3f} deg/h\n",
                    physics::EarthRate_degPerHour),
        "Sense            clockwise seen from above\n",
        "Window rates     n/a (no 6 h window in this run)\n",
    };
    // Each row is searched for on its own, label padding and line end included, so a change of
    // column width fails here but a change in the order of rows does not.
    for (const std::string& row : rows)
        EXPECT_NE(summary.find(row), std::string::npos) << row << summary;
    const std::string line = FormatOneLine(r);
    EXPECT_TRUE(
        line.starts_with("2025-02-03 10:04:09  2407 records over 3.00 h  rate -16.500 \u00b1 0.020 deg/h"))
        << line;
    EXPECT_EQ(line.find("latitude"), std::string::npos) << line;
    // MadeUpRun sets no time zone, and the row must then be missing altogether.
    EXPECT_EQ(summary.find("Time zone"), std::string::npos) << summary;
}

TEST(ReportSummary, TimeZoneAndAgeOfTheLastRecord) {
    RunReport r = MadeUpRun();
    r.TimeZone = "Europe/Berlin";
    r.ClockChanges = 2;
    EXPECT_NE(FormatSummary(r).find("Time zone        Europe/Berlin (stamps read as local time there, times "
                                    "here in UTC; 2 clock changes in the run)\n"),
              std::string::npos)
        << FormatSummary(r);
    // A record a few swings old is fresh; a console that stopped writing is told as such.
    const struct {
        // Age is added to the last record's time to give the "now" passed to FormatOneLine. 20 s
        // is between four and five swings and still shown in seconds; from the 61 s case on, whole
        // minutes appear and the spare seconds are dropped.
        int64_t Age;
        std::string Tail;
    } cases[] = {{0, "  last record 0.0 s ago"},
                 {20'000, "  last record 20.0 s ago"},
                 {61'000, "  no new records for 1 min"},
                 {47 * Minute + 5000, "  no new records for 47 min"}};
    for (const auto& c : cases) {
        const std::string line = FormatOneLine(r, r.ToMs + c.Age);
        EXPECT_TRUE(line.ends_with(c.Tail)) << line;
    }
}

TEST(ReportSummary, FiguresRoundedToTheirError) {
    const struct {
        // The error keeps two significant digits and sets the decimals of the value: 5.952 becomes
        // 6.0, so -1373.511 becomes -1373.5. PlusMinus also writes a plus sign and stops the value
        // at three decimals, hence -11.853 beside 0.0023. A value that rounds to zero, such as
        // -0.004, loses its minus.
        double Value, Error;
        std::string Rounded, PlusMinus;
    } cases[] = {
        {-1373.511, 5.952, "-1373.5 \u00b1 6.0", "-1373.5 \u00b1 6.0 deg/h"},
        {-11.8531, 0.0023, "-11.8531 \u00b1 0.0023", "-11.853 \u00b1 0.0023 deg/h"},
        {1.2344, 0.012, "1.234 \u00b1 0.012", "+1.234 \u00b1 0.012 deg/h"},
        {-0.04, 0.25, "-0.04 \u00b1 0.25", "-0.04 \u00b1 0.25 deg/h"},
        {-0.004, 0.25, "0.00 \u00b1 0.25", "+0.00 \u00b1 0.25 deg/h"},
        {250.4, 37.0, "250 \u00b1 37", "+250 \u00b1 37 deg/h"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rounded(c.Value, c.Error), c.Rounded);
        EXPECT_EQ(PlusMinus(c.Value, c.Error), c.PlusMinus);
    }
    RunReport ratio = MadeUpRun();
    ratio.Options.LatitudeDeg = 52;
    ratio.Errors.Rate = 1.0000123 * physics::FoucaultRate_degPerHour(52);
    ratio.Errors.Stat = ratio.Errors.Total = 0.0005; // 0.000042 of the theory
    // Final still holds the result for -16.5 without a latitude, so it must be worked out again
    // after the errors change.
    ratio.Final = Conclude(ratio.Errors, 52);
    EXPECT_NE(FormatSummary(ratio).find("Ratio            1.000012 \u00b1 0.000042 (final / theory)\n"),
              std::string::npos)
        << FormatSummary(ratio);
    // The sign follows the rounded figure: -0.04 turns into a plain zero, while -0.06 reaches -0.1
    // and keeps its minus.
    EXPECT_EQ(Fixed(-0.04, 1), "0.0");
    EXPECT_EQ(Fixed(-0.06, 1), "-0.1");
    EXPECT_EQ(Signed(-0.0001, 3), "+0.000");
    RunReport r = MadeUpRun();
    r.Airy.Rate = 0.004; // -0.02 % of the rate
    EXPECT_EQ(FormatSummary(r).find("-0.0 %"), std::string::npos) << FormatSummary(r);
    // The leading space in the search text makes sure that no sign stands right before the zero.
    EXPECT_NE(FormatSummary(r).find(" 0.0 % of the measured rate"), std::string::npos) << FormatSummary(r);
}

} // namespace
