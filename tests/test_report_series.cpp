// The report's series stage: settling, gaps and unwrapping.
#include "report_series.h"
#include "report_summary.h"
#include "test_report_helpers.h"

namespace {

using namespace reporttest;

Series Samples(const std::vector<int64_t>& times) {
    Series s(6.0, 5.0);
    for (const int64_t t : times)
        s.Add({.TimeMs = t, .Flags = Sample::HasAngle});
    return s;
}

TEST(ReportFit, LeavesOutTheSettlingMinutesAtTheStartAndAfterALongGap) {
    std::vector<int64_t> times;
    for (int64_t t = 0; t < 20 * 60000; t += 8000)
        times.push_back(t);
    for (int64_t t = 40 * 60000; t < 50 * 60000; t += 8000) // after a 20-minute gap
        times.push_back(t);
    const Series s = Samples(times);
    EXPECT_EQ(s.FittedCount(), static_cast<int64_t>(s.size()) - 38 - 38);
    for (size_t i = 0; i < s.size(); ++i)
        EXPECT_EQ(s.Fitted(s[i]),
                  s[i].TimeMs >= 5 * 60000 && (s[i].TimeMs < 20 * 60000 || s[i].TimeMs >= 45 * 60000))
            << s[i].TimeMs;
    // Too short a run to leave anything out: every point stays.
    const Series few = Samples({0, 8000, 16000});
    EXPECT_EQ(few.FittedCount(), 3);
    EXPECT_TRUE(few.Fitted(few[0]));
}

TEST(ReportRate, UnwrapsAcrossALongGapByTheRate) {
    // 21 hours without records turn the plane by about 249 degrees, more than half a turn.
    TempWorkDir dir;
    std::set<int64_t> night;
    for (int64_t i = 4000; i < 4000 + 21 * 3600 / 4; ++i)
        night.insert(i);
    WriteLines("run.log", TurningRecords(Start, 4000 + 21 * 3600 / 4 + 4000, 4000, 100, -11.85, night));
    const RunReport r = Analyse({"run.log"});
    ASSERT_EQ(r.Gaps.Count, 1);
    EXPECT_EQ(r.Gaps.Missing, 21 * 3600 / 4);
    EXPECT_NEAR(r.Fit.Rate, -11.85, 3 * r.Fit.StdError + 1e-3);
}

TEST(ReportGaps, CountsMissingRecordsOnlyBeyondOneAndAHalfIntervals) {
    // Intervals jitter between 3.9 and 4.1 s, one is 1.4 times the usual; two stretches are missing.
    TempWorkDir dir;
    std::vector<std::string> lines = Opening(Start);
    int64_t t = Start;
    for (int64_t i = 0; i < 120; ++i) {
        t += i == 60 ? 5600 : i % 2 ? 3900 : 4100;
        if ((i >= 30 && i < 35) || (i >= 80 && i < 82))
            continue;
        lines.push_back(RecordLine(t, {}));
    }
    WriteLines("gaps.log", lines);
    const RunReport r = Analyse({"gaps.log"});
    EXPECT_EQ(r.RecordCount, 113);
    EXPECT_NEAR(r.Gaps.MedianIntervalMs, 4000, 100);
    ASSERT_EQ(r.Gaps.Gaps.size(), 2u);
    EXPECT_EQ(r.Gaps.Count, 2);
    EXPECT_EQ(r.Gaps.Longest.Missing, 5);
    EXPECT_EQ(r.Gaps.Gaps[0].Missing, 5);
    EXPECT_EQ(r.Gaps.Gaps[1].Missing, 2);
    EXPECT_EQ(r.Gaps.Missing, 7);
    EXPECT_NE(FormatSummary(r).find("Missing periods  7 records in 2 gaps"), std::string::npos);
}

} // namespace
