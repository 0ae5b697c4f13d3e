// The report's summary texts: the rows of the table and the one line of follow mode.
#include "report_summary.h"
#include "test_report_helpers.h"

#include "util/physics.h"

namespace {

using namespace reporttest;

// A run measured elsewhere: three hours of 4.487 s records turning faster than the Earth can.
Report MadeUpRun() {
    Report r;
    r.Options.SettleMinutes = 5;
    r.Files = 1;
    r.RecordCount = r.AngleCount = 2407;
    r.FittedPoints = 2340;
    r.FromMs = Start;
    r.ToMs = Start + 3 * Hour;
    r.Gaps.MedianIntervalMs = 4487;
    r.PeriodS = 4.487;
    r.LengthM = physics::LengthFromPeriod_m(r.PeriodS);
    r.Fit.Rate = r.Corrected.Rate = -16.5;
    r.Fit.StdError = r.Corrected.StdError = 0.02;
    r.Implied = ImpliedLatitude(r.Corrected.Rate, r.Corrected.StdError);
    return r;
}

TEST(ReportSummary, RowsOfTheTableAndTheOneLine) {
    const Report r = MadeUpRun();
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
        fmt::format("Latitude         none: the corrected rate exceeds the Earth's {:.3f} deg/h\n",
                    physics::EarthRate_degPerHour),
        "Sense            clockwise seen from above\n",
        "Window rates     n/a (no 6 h window in this run)\n",
    };
    for (const std::string& row : rows)
        EXPECT_NE(summary.find(row), std::string::npos) << row << summary;
    const std::string line = FormatOneLine(r);
    EXPECT_TRUE(
        line.starts_with("2025-02-03 10:04:09  2407 records over 3.00 h  rate -16.500 \u00b1 0.020 deg/h"))
        << line;
    EXPECT_EQ(line.find("latitude"), std::string::npos) << line;
}

} // namespace
