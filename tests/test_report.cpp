#include "report_chart.h"
#include "report_core.h"
#include "support/test_support.h"

#include <QColor>
#include <QImage>
#include <fmt/format.h>
#include <fmt/printf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace report;

namespace {

constexpr int64_t Hour = MsPerHour;
constexpr int64_t Minute = 60'000;

// Milliseconds since 2000-01-01 of a wall-clock time.
int64_t At(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
    using namespace std::chrono;
    const auto days = (sys_days{year{y} / mo / d} - sys_days{year{2000} / January / 1}).count();
    return days * 24 * Hour + h * Hour + mi * Minute + s * 1000 + ms;
}

// The console's stamp: yy-mm-dd_hh:mm:ss~mmm, milliseconds blank-padded.
std::string Stamp(int64_t t) {
    using namespace std::chrono;
    const year_month_day date{sys_days{year{2000} / January / 1} + days{t / (24 * Hour)}};
    const int64_t rest = t % (24 * Hour);
    return fmt::sprintf("%02d-%02u-%02u_%02d:%02d:%02d~%3d", static_cast<int>(date.year()) % 100,
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), rest / Hour,
                        rest / Minute % 60, rest / 1000 % 60, rest % 1000);
}

struct Values {
    int64_t Short = 3;
    int64_t Angle = 57;
    int64_t ARim = 1230;
    int64_t Temp = 215;
};

// A data record exactly as the console writes it.
std::string RecordLine(int64_t t, const Values& v, bool screenShot = false) {
    return Stamp(t) +
           fmt::sprintf(
               " ,%6d, %8d, %8d, %4d, %8d, %4d, %8d, %4d, %6d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, "
               "%5d, %5d, ",
               13, 41234, 4487, 187, 40112, 96, 42371, 94, v.ARim, v.Short, v.Angle, 21, 123, 99, 29, -69,
               v.Temp, 48, 10132) +
           (screenShot ? "ScreenShot," : "");
}

const std::string Header =
    "**, Stat,   TPCenter,   TDiff, APC,    TPRim1, APR1,  TPRim2,  APR2,  ARim,  Short, "
    "Angle, T-Top, AmplX, AmplY, AnglX, AnglY, Temp, Hygro,  Baro,";

// Angle in whole degrees within -180..180, as the console logs it.
int64_t LoggedAngle(double degrees) {
    const double wrapped = degrees - 360.0 * std::floor((degrees + 180.0) / 360.0);
    return static_cast<int64_t>(std::nearbyint(wrapped));
}

// Records of a steadily turning swing plane, one per interval, skipping the indices in `skip`.
std::vector<std::string> TurningRecords(int64_t from, int64_t count, int64_t intervalMs, double startDeg,
                                        double rate, const std::set<int64_t>& skip = {}) {
    std::vector<std::string> lines;
    for (int64_t i = 0; i < count; ++i) {
        if (skip.count(i))
            continue;
        const int64_t t = from + i * intervalMs;
        Values v;
        v.Angle = LoggedAngle(startDeg + rate * static_cast<double>(i * intervalMs) / Hour);
        lines.push_back(RecordLine(t, v));
    }
    return lines;
}

void WriteLines(const fs::path& file, const std::vector<std::string>& lines) {
    std::ofstream out(file, std::ios::binary);
    for (const std::string& l : lines)
        out << l << "\n";
}

// A set's opening lines, as every data log begins.
std::vector<std::string> Opening(int64_t t) {
    return {Stamp(t) + "** v 2024-08-08", Stamp(t) + Header};
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Report Analyse(const std::vector<fs::path>& files, double window = 6.0, std::optional<double> lat = {}) {
    return AnalyseRun(ReadLogs(files), window, lat);
}

const int64_t Start = At(2025, 2, 3, 7, 4, 9, 46);

TEST(ReportStamp, ReadsTheConsoleStampAndRejectsAnythingElse) {
    EXPECT_EQ(ParseStamp("25-02-03_07:04:09~ 46"), Start);
    EXPECT_EQ(ParseStamp("25-02-03_07:04:09~  0"), At(2025, 2, 3, 7, 4, 9, 0));
    EXPECT_EQ(ParseStamp("25-02-03_07:04:09~999"), At(2025, 2, 3, 7, 4, 9, 999));
    EXPECT_EQ(ParseStamp("00-01-01_00:00:00~  0"), 0);
    EXPECT_EQ(ParseStamp("24-02-29_23:59:59~  7"), At(2024, 2, 29, 23, 59, 59, 7));
    const char* bad[] = {"25-02-29_07:04:09~ 46", "25-13-03_07:04:09~ 46", "25-02-03_24:00:00~ 46",
                         "25-02-03_07:60:09~ 46", "25-02-03_07:04:09~4 6", "25-02-03_07:04:09~   ",
                         "25/02/03_07:04:09~ 46", "25-02-03 07:04:09~ 46", "25-02-03_07:04:09~ 4",
                         "25-02-03_07:04:09.046"};
    for (const char* s : bad)
        EXPECT_FALSE(ParseStamp(s)) << s;
    EXPECT_EQ(FormatTime(Start), "2025-02-03 07:04:09");
    EXPECT_EQ(Stamp(Start), "25-02-03_07:04:09~ 46");
}

TEST(ReportFit, LeavesOutTheSettlingMinutesAtTheStartAndAfterALongGap) {
    std::vector<AnglePoint> points;
    for (int64_t t = 0; t < 20 * 60000; t += 8000)
        points.push_back({t, 0.0});
    for (int64_t t = 40 * 60000; t < 50 * 60000; t += 8000) // after a 20-minute gap
        points.push_back({t, 0.0});
    const auto kept = SettledPoints(points, 5.0);
    for (const AnglePoint& p : kept)
        EXPECT_TRUE(p.TimeMs >= 5 * 60000 && (p.TimeMs < 20 * 60000 || p.TimeMs >= 45 * 60000)) << p.TimeMs;
    EXPECT_EQ(kept.size(), points.size() - 38 - 38);
    // Too short a run to leave anything out: every point stays.
    const std::vector<AnglePoint> few{{0, 1.0}, {8000, 2.0}, {16000, 3.0}};
    EXPECT_EQ(SettledPoints(few, 5.0).size(), 3u);
}

TEST(ReportLine, ReadsTheColumnsOfAConsoleRecord) {
    const LineResult r = ParseLine(
        "25-02-03_07:04:09~ 46 ,    13,    41234,     4487,  187,    40112,   96,    42371,   94,   1230, "
        "    3,    57,    21,   123,    99,    29,   -69,  2215,    48, 10132, ");
    ASSERT_EQ(r.Kind, LineKind::Record) << r.Reason;
    EXPECT_EQ(r.Rec.TimeMs, Start);
    EXPECT_FALSE(r.Rec.ScreenShot);
    const std::pair<Column, int64_t> expected[] = {
        {Column::Stat, 13},   {Column::TPCenter, 41234}, {Column::TDiff, 4487},
        {Column::ARim, 1230}, {Column::Short, 3},        {Column::Angle, 57},
        {Column::AnglY, -69}, {Column::Temp, 2215},      {Column::Baro, 10132}};
    for (const auto& [column, value] : expected)
        EXPECT_EQ(r.Rec.Value(column), value) << ColumnNames[static_cast<size_t>(column)];
}

TEST(ReportLine, SortsLinesIntoRecordsSkippedAndMalformed) {
    Values wide;
    wide.Short = -12345; // wider than its field
    wide.Angle = -180;
    std::string nanRecord = RecordLine(Start, {});
    nanRecord.replace(nanRecord.find("    3,"), 6, "  nan,");
    nanRecord.replace(nanRecord.find("   57,"), 6, " -inf,");
    std::string infTemp = RecordLine(Start, {});
    infTemp.replace(infTemp.find("  215,"), 6, "  inf,");
    struct Case {
        std::string Line;
        LineKind Kind;
        std::string Reason; // part of the message for a malformed line
    };
    const Case cases[] = {
        {RecordLine(Start, {}), LineKind::Record, ""},
        {RecordLine(Start, {}, true), LineKind::Record, ""},
        {RecordLine(Start, {}) + "\r", LineKind::Record, ""},
        {RecordLine(Start, wide), LineKind::Record, ""},
        {nanRecord, LineKind::Record, ""},
        {infTemp, LineKind::Record, ""},
        {Stamp(Start) + "** v 2024-08-08", LineKind::Skipped, ""},
        {Stamp(Start) + Header, LineKind::Skipped, ""},
        {Stamp(Start) + "** Drive Enabled", LineKind::Skipped, ""},
        {Stamp(Start) + "** a comment, with commas, 1, 2, 3", LineKind::Skipped, ""},
        {"", LineKind::Skipped, ""},
        {"garbage", LineKind::Malformed, "no time stamp"},
        {"25-02-31_07:04:09~ 46 ,    13, ", LineKind::Malformed, "bad time stamp"},
        {Stamp(Start) + ": Talk On", LineKind::Malformed, "neither a data record"},
        {Stamp(Start) + " *, 131, 127,  96, 160", LineKind::Malformed, "neither a data record"},
        {RecordLine(Start, {}).substr(0, 100), LineKind::Malformed, "columns instead of 19"},
        {RecordLine(Start, {}) + "    1, ", LineKind::Malformed, "20 columns instead of 19"},
        {RecordLine(Start, {}).replace(30, 1, "x"), LineKind::Malformed,
         "column TPCenter is not a whole number"},
        {RecordLine(Start, {}).replace(RecordLine(Start, {}).find("   57,"), 6, "  5.5,"),
         LineKind::Malformed, "column Angle is not a whole number"},
        {RecordLine(Start, {}).replace(RecordLine(Start, {}).find("   57,"), 6, "     ,"),
         LineKind::Malformed, "column Angle is empty"},
    };
    for (const Case& c : cases) {
        const LineResult r = ParseLine(c.Line);
        EXPECT_EQ(r.Kind, c.Kind) << c.Line << " / " << r.Reason;
        EXPECT_NE(r.Reason.find(c.Reason), std::string::npos) << c.Line << " / " << r.Reason;
    }
    EXPECT_TRUE(ParseLine(RecordLine(Start, {}, true)).Rec.ScreenShot);
    EXPECT_EQ(ParseLine(RecordLine(Start, wide)).Rec.Value(Column::Short), -12345);
    EXPECT_EQ(ParseLine(RecordLine(Start, wide)).Rec.Value(Column::Temp), 215);
    const Record nan = ParseLine(nanRecord).Rec;
    EXPECT_FALSE(nan.Value(Column::Short));
    EXPECT_FALSE(nan.Value(Column::Angle));
    EXPECT_EQ(nan.Value(Column::Temp), 215);
    EXPECT_FALSE(ParseLine(infTemp).Rec.Value(Column::Temp));
}

TEST(ReportRate, RecoversAKnownRateAcrossTheBoundary) {
    struct Case {
        double Rate;
        double StartDeg;
        double Latitude;
        std::string_view Sense;
    };
    // Northern hemisphere turns clockwise (the angle falls through -180 to 180), southern the other way.
    const Case cases[] = {{-11.85, -150.0, 51.98, "clockwise seen from above"},
                          {9.4, 160.0, -38.7, "counter-clockwise seen from above"}};
    for (const Case& c : cases) {
        TempWorkDir dir;
        WriteLines("run.log", Join(Opening(Start), TurningRecords(Start, 9000, 4487, c.StartDeg, c.Rate)));
        const Report r = Analyse({"run.log"}, 6.0, c.Latitude);
        ASSERT_EQ(r.Angles.size(), 9000u);
        // The logged angles do cross the boundary, and the unwrapped ones never jump.
        bool crossed = false;
        for (size_t i = 1; i < r.Angles.size(); ++i) {
            EXPECT_LT(std::abs(r.Angles[i].Degrees - r.Angles[i - 1].Degrees), 2.0) << i;
            const auto a = r.Records[i - 1].Value(Column::Angle), b = r.Records[i].Value(Column::Angle);
            crossed = crossed || std::abs(*b - *a) > 300;
        }
        EXPECT_TRUE(crossed);
        EXPECT_GT(r.Fit.StdError, 0.0);
        EXPECT_LT(r.Fit.StdError, 0.01);
        EXPECT_NEAR(r.Fit.Rate, c.Rate, 3 * r.Fit.StdError);
        EXPECT_EQ(SenseText(r.Fit.Rate), c.Sense);
        ASSERT_TRUE(r.Theory && r.Ratio);
        EXPECT_NEAR(*r.Theory, -15.041 * std::sin(c.Latitude * 3.14159265358979 / 180), 1e-9);
        EXPECT_NEAR(*r.Ratio, 1.0, 0.01);
        // 11.2 h of records leave 6 h windows, each near the true rate.
        ASSERT_FALSE(r.Windows.empty());
        for (const WindowRate& w : r.Windows)
            EXPECT_NEAR(w.Rate, c.Rate, 0.05);
        const std::string summary = FormatSummary(r);
        for (const std::string& part :
             {fmt::format("Rate             {:.3f} deg/h", r.Fit.Rate), std::string("Ratio            "),
              std::string("Sense            ") + std::string(c.Sense), std::string("Window min       "),
              std::string("Window max       "), std::string("Missing periods  0 records in 0 gaps")})
            EXPECT_NE(summary.find(part), std::string::npos) << part << "\n" << summary;
    }
}

TEST(ReportRate, WindowsNeedAFullWindowAndTheoryNeedsALatitude) {
    TempWorkDir dir;
    WriteLines("short.log", TurningRecords(Start, 200, 4487, 10, -11.85));
    const Report r = Analyse({"short.log"});
    EXPECT_TRUE(r.Windows.empty());
    EXPECT_FALSE(r.Theory);
    const std::string summary = FormatSummary(r);
    EXPECT_NE(summary.find("n/a (no 6 h window in this run)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Theory           n/a (no --latitude given)"), std::string::npos) << summary;
    // A shorter window fits in the same run.
    EXPECT_FALSE(Analyse({"short.log"}, 0.1).Windows.empty());
}

TEST(ReportRate, UnwrapsAcrossALongGapByTheRate) {
    // 21 hours without records turn the plane by about 249 degrees, more than half a turn.
    TempWorkDir dir;
    std::set<int64_t> night;
    for (int64_t i = 4000; i < 4000 + 21 * 3600 / 4; ++i)
        night.insert(i);
    WriteLines("run.log", TurningRecords(Start, 4000 + 21 * 3600 / 4 + 4000, 4000, 100, -11.85, night));
    const Report r = Analyse({"run.log"});
    ASSERT_EQ(r.Gaps.Gaps.size(), 1u);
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
    const Report r = Analyse({"gaps.log"});
    EXPECT_EQ(r.Records.size(), 113u);
    EXPECT_NEAR(r.Gaps.MedianIntervalMs, 4000, 100);
    ASSERT_EQ(r.Gaps.Gaps.size(), 2u);
    EXPECT_EQ(r.Gaps.Gaps[0].Missing, 5);
    EXPECT_EQ(r.Gaps.Gaps[1].Missing, 2);
    EXPECT_EQ(r.Gaps.Missing, 7);
    EXPECT_NE(FormatSummary(r).find("Missing periods  7 records in 2 gaps"), std::string::npos);
}

TEST(ReportFiles, SkipsMarksAndReportsAMalformedLineByFileAndLine) {
    TempWorkDir dir;
    std::vector<std::string> lines = Opening(Start);              // lines 1, 2
    lines.push_back(RecordLine(Start + 4000, {}));                // 3
    lines.push_back(Stamp(Start + 5000) + "** Drive Enabled");    // 4
    lines.push_back(RecordLine(Start + 8000, {}, true));          // 5
    lines.push_back(Stamp(Start + 9000) + "** ForceResync");      // 6
    lines.push_back(RecordLine(Start + 12000, {}).substr(0, 60)); // 7: cut short
    lines.push_back(RecordLine(Start + 16000, {}));               // 8
    lines.push_back(Stamp(Start + 17000) + "** v 2024-08-08");    // 9: a second set in the same minute
    lines.push_back(Stamp(Start + 17000) + Header);               // 10
    lines.push_back(RecordLine(Start + 20000, {}, true));         // 11
    WriteLines("marks.log", lines);
    ParsedLogs logs = ReadLogs({"marks.log"});
    ASSERT_EQ(logs.Problems.size(), 1u);
    EXPECT_TRUE(logs.Problems[0].Text().starts_with("marks.log:7: ")) << logs.Problems[0].Text();
    EXPECT_EQ(logs.Lines, 11);
    EXPECT_EQ(logs.SkippedLines, 6);
    const Report r = AnalyseRun(std::move(logs), 6.0, {});
    ASSERT_EQ(r.Records.size(), 4u);
    EXPECT_TRUE(r.Records[1].ScreenShot);
    EXPECT_TRUE(r.Records[3].ScreenShot);
    EXPECT_FALSE(r.Records[0].ScreenShot || r.Records[2].ScreenShot);
    EXPECT_EQ(r.Records[2].TimeMs, Start + 16000);
    EXPECT_NE(FormatSummary(r).find("1 malformed line"), std::string::npos);
}

TEST(ReportFiles, MergesFilesGivenInAnyOrderAcrossMidnightAndCountsRepeatsOnce) {
    TempWorkDir dir;
    const int64_t evening = At(2025, 2, 3, 23, 30, 0, 0);
    const std::vector<std::string> all = TurningRecords(evening, 900, 4000, -170, -11.85);
    // The change of day starts a new set with its own opening lines.
    std::vector<std::string> before = Opening(evening), after = Opening(At(2025, 2, 4, 0, 0, 0, 3));
    for (const std::string& l : all)
        (l.starts_with("25-02-03") ? before : after).push_back(l);
    ASSERT_GT(before.size(), 100u);
    ASSERT_GT(after.size(), 100u);
    WriteLines("25-02-03_2330.log", before);
    WriteLines("25-02-04_0000.log", after);

    const Report r = Analyse({"25-02-04_0000.log", "25-02-03_2330.log", "25-02-04_0000.log"});
    EXPECT_EQ(r.Files, 3);
    EXPECT_EQ(r.Records.size(), 900u);
    EXPECT_EQ(r.Duplicates, static_cast<int64_t>(after.size()) - 2);
    for (size_t i = 1; i < r.Records.size(); ++i)
        ASSERT_EQ(r.Records[i].TimeMs - r.Records[i - 1].TimeMs, 4000) << i;
    EXPECT_EQ(r.FromMs(), evening);
    EXPECT_EQ(r.Gaps.Missing, 0);
    EXPECT_NEAR(r.Fit.Rate, -11.85, 3 * r.Fit.StdError + 0.05);
    EXPECT_NE(FormatSummary(r).find("Span             2025-02-03 23:30:00 to 2025-02-04 00:29:56 (59.9 min)"),
              std::string::npos)
        << FormatSummary(r);
}

TEST(ReportFiles, TooFewRecordsOrAnUnreadableFileEndTheReport) {
    TempWorkDir dir;
    struct Case {
        std::string Name;
        std::vector<std::string> Lines;
        std::string Message;
    };
    auto withoutAngle = [](int64_t t) {
        std::string l = RecordLine(t, {});
        return l.replace(l.find("   57,"), 6, "  nan,");
    };
    const Case cases[] = {
        {"empty.log", Opening(Start), "too few records to fit: 0 data records"},
        {"two.log", TurningRecords(Start, 2, 4000, 0, -11.85), "too few records to fit: 2 data records"},
        // Three distinct records, but all at one instant.
        {"instant.log",
         {RecordLine(Start, {}), RecordLine(Start, Values{.Angle = 12}),
          RecordLine(Start, Values{.Short = 9})},
         "span no time"},
        {"angleless.log",
         {withoutAngle(Start), withoutAngle(Start + 4000), withoutAngle(Start + 8000)},
         "0 of 3 records have an angle"},
    };
    for (const Case& c : cases) {
        WriteLines(c.Name, c.Lines);
        try {
            Analyse({c.Name});
            ADD_FAILURE() << c.Name;
        } catch (const ReportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << c.Name << ": " << e.what();
        }
    }
    EXPECT_THROW(ReadLogs({"missing.log"}), ReportError);
    fs::create_directory("folder.log");
    EXPECT_THROW(ReadLogs({"folder.log"}), ReportError);
}

TEST(ReportOptions, ReadsOptionsAndRejectsBadOnes) {
    const Options o =
        ParseArguments({"--window", "2.5", "b.log", "--latitude=-33.9", "--png", "x.png", "a.log"});
    EXPECT_EQ(o.WindowHours, 2.5);
    EXPECT_EQ(o.LatitudeDeg, -33.9);
    EXPECT_EQ(o.Png, "x.png");
    EXPECT_EQ(o.Files, (std::vector<fs::path>{"b.log", "a.log"}));
    EXPECT_EQ(ParseArguments({"a.log"}).Png, "report.png");
    EXPECT_EQ(ParseArguments({"a.log"}).WindowHours, 6.0);
    EXPECT_TRUE(ParseArguments({"--help"}).Help);
    EXPECT_EQ(ParseArguments({"--", "--odd.log"}).Files, (std::vector<fs::path>{"--odd.log"}));
    const std::vector<std::vector<std::string>> bad = {{},
                                                       {"--window", "0", "a.log"},
                                                       {"--window", "x", "a.log"},
                                                       {"--window", "nan", "a.log"},
                                                       {"a.log", "--latitude"},
                                                       {"--latitude", "91", "a.log"},
                                                       {"--latitude", "1,5", "a.log"},
                                                       {"--colour", "a.log"},
                                                       {"--png=", "a.log"}};
    for (const auto& args : bad)
        EXPECT_THROW(ParseArguments(args), ReportError) << fmt::format("{}", fmt::join(args, " "));
}

TEST(ReportChart, WritesAReadablePicture) {
    TempWorkDir dir;
    std::set<int64_t> gap;
    for (int64_t i = 2000; i < 2300; ++i)
        gap.insert(i);
    WriteLines("run.log", Join(Opening(Start), TurningRecords(Start, 9000, 4487, 20, -11.85, gap)));
    const Report r = Analyse({"run.log"}, 6.0, 52.0);
    SaveChart(r, "chart.png");
    QImage image;
    ASSERT_TRUE(image.load("chart.png"));
    EXPECT_EQ(image.width(), ChartWidth);
    EXPECT_EQ(image.height(), ChartHeight);
    int64_t dark = 0, red = 0, blue = 0, shaded = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            dark += c.lightness() < 100;                                // labels and frames
            red += c.red() > 180 && c.green() < 80 && c.blue() < 80;    // the fitted line
            blue += c.blue() > 180 && c.red() < 110 && c.green() < 160; // the angles
            shaded += c == QColor(255, 228, 228);                       // the missing period
        }
    EXPECT_GT(dark, 5'000);
    EXPECT_GT(red, 1'000);
    EXPECT_GT(blue, 1'000);
    EXPECT_GT(shaded, 1'000);
}

// The program itself: exit codes, messages and the picture.
class ReportProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(PENDULUM_REPORT_PATH).empty())
            GTEST_SKIP() << "pendulum-report not built";
    }
    int Run(const std::string& args) {
        const std::string command = fmt::format("'{}' {} >out.txt 2>err.txt", PENDULUM_REPORT_PATH, args);
        const int status = std::system(command.c_str());
        Out = ReadAll("out.txt");
        Err = ReadAll("err.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    TempWorkDir dir;
    std::string Out, Err;
};

TEST_F(ReportProgram, ExitCodesAndMessages) {
    std::vector<std::string> lines = Join(Opening(Start), TurningRecords(Start, 3000, 4487, 20, -11.85));
    lines.insert(lines.begin() + 10, Stamp(Start) + " ,    13, oops");
    WriteLines("run.log", lines);
    WriteLines("few.log", TurningRecords(Start, 2, 4487, 20, -11.85));

    EXPECT_EQ(Run("--help"), 0);
    EXPECT_NE(Out.find("Usage: pendulum-report"), std::string::npos);

    EXPECT_EQ(Run("--latitude 50 --png out.png run.log"), 0) << Err;
    EXPECT_NE(Out.find("Sense            clockwise seen from above"), std::string::npos) << Out;
    EXPECT_NE(Err.find("run.log:11: 2 columns instead of 19\n"), std::string::npos) << Err;
    EXPECT_EQ(Err.find("run.log:", Err.find("run.log:") + 1), std::string::npos) << Err;
    EXPECT_TRUE(QImage("out.png").size() == QSize(ChartWidth, ChartHeight));

    EXPECT_EQ(Run("run.log"), 0);
    EXPECT_TRUE(fs::exists("report.png"));

    EXPECT_EQ(Run("run.log nowhere.log"), 2);
    EXPECT_NE(Err.find("cannot read nowhere.log"), std::string::npos) << Err;
    EXPECT_EQ(Run("few.log"), 2);
    EXPECT_NE(Err.find("too few records to fit"), std::string::npos) << Err;
    EXPECT_EQ(Run("--window -1 run.log"), 2);
    EXPECT_NE(Err.find("--help"), std::string::npos) << Err;
    EXPECT_EQ(Run(""), 2);
}

} // namespace
