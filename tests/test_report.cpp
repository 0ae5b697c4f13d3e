/*
 * Writes artificial console logs of a swing plane turning at a known rate and checks that the
 * report finds that rate again. Harmonics, RecordLine and TurningRecords make log lines from a
 * chosen ellipse and rate, and WriteLines puts them into the folder of a TempWorkDir, which has to
 * exist first because the file names are relative. ReadLogs turns the lines into samples, and
 * AnalyseRun sorts, merges and unwraps these in place before it fits them, so tests that look at
 * samples keep the ParsedLogs beside the Report. The last tests run the built program and judge
 * its exit status, messages and files.
 */
#include "report_chart.h"
#include "report_core.h"
#include "report_follow.h"
#include "support/test_support.h"

#include <QColor>
#include <QImage>
#include <fmt/format.h>
#include <fmt/printf.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <numbers>
#include <random>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace report;

namespace {

constexpr int64_t Hour = MsPerHour;
constexpr int64_t Minute = 60'000;

// Milliseconds since 2000-01-01 of a wall-clock time.
int64_t At(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
    using namespace std::chrono;
    // Subtracting two sys_days counts calendar days, leap days included: 2000-03-01 is 31 + 29 =
    // 60 days after the start. The fields are not checked, so callers pass valid dates.
    const auto days = (sys_days{year{y} / mo / d} - sys_days{year{2000} / January / 1}).count();
    return days * 24 * Hour + h * Hour + mi * Minute + s * 1000 + ms;
}

// The console's stamp: yy-mm-dd_hh:mm:ss~mmm, milliseconds blank-padded.
std::string Stamp(int64_t t) {
    using namespace std::chrono;
    // Splits t by division, which needs t >= 0. For 90061007 that is one day and a rest of 3661007
    // ms, which prints as 00-01-02_01:01:01~  7.
    const year_month_day date{sys_days{year{2000} / January / 1} + days{t / (24 * Hour)}};
    const int64_t rest = t % (24 * Hour);
    // fmt::sprintf takes the type from the argument, so the 64-bit parts need no length modifier.
    return fmt::sprintf("%02d-%02u-%02u_%02d:%02d:%02d~%3d", static_cast<int>(date.year()) % 100,
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), rest / Hour,
                        rest / Minute % 60, rest / 1000 % 60, rest % 1000);
}

// The readings of one record in the log's own units: ARim counts tenths of a millimetre, so 1230
// is 123 mm. Minor and Turned let the harmonics describe the true ellipse while the logged Short
// and Angle are rounded or deliberately wrong.
struct Values {
    int64_t Short = 3;
    int64_t Angle = 57;
    int64_t ARim = 1230;
    int64_t Temp = 215;
    std::optional<double> Minor{};  // mm, of the ellipse the harmonics describe; else Short
    std::optional<double> Turned{}; // deg, the swing's true direction for the harmonics; else Angle
};

// The harmonic columns AmplX, AmplY, AnglX, AnglY of a swing on an ellipse with semi-axes a and b (mm)
// whose major axis points at angleDeg, as the console logs them: half amplitudes in positions of
// 500 mm times 10000, phases in whole degrees of x = A cos(u - phase).
std::array<int64_t, 4> Harmonics(double a, double b, double angleDeg) {
    // The ellipse is x = a c cos u - b s sin u and y = a s cos u + b c sin u. Its cosine and sine
    // parts give an amplitude by hypot and a phase by atan2. A half amplitude of A mm is logged as
    // A / 500 / 2 * 10000 = 10 A.
    const double c = std::cos(angleDeg * std::numbers::pi / 180),
                 s = std::sin(angleDeg * std::numbers::pi / 180);
    const double xc = a * c, xs = -b * s, yc = a * s, ys = b * c;
    auto degrees = [](double y, double x) { return std::lround(std::atan2(y, x) * 180 / std::numbers::pi); };
    // For a = 123, b = 3 and 57 degrees the parts are 66.99 and -2.52 in x, 103.16 and 1.63 in y,
    // which gives 670, 1032, -2 and 1. Rounding the phases loses far more of b than rounding the
    // amplitudes.
    return {std::lround(std::hypot(xc, xs) * 10), std::lround(std::hypot(yc, ys) * 10), degrees(xs, xc),
            degrees(ys, yc)};
}

// Leaves Minor empty, so the harmonics take shortMm as the minor axis. Its sign is the sense of
// the bob: positive runs counter-clockwise.
Values Swing(int64_t shortMm, int64_t aRim = 1230) {
    Values v;
    v.Short = shortMm;
    v.ARim = aRim;
    return v;
}

// A data record exactly as the console writes it.
std::string RecordLine(int64_t t, const Values& v, bool screenShot = false) {
    // The harmonics fall back to the logged Short and Angle, so a plain Values describes one
    // consistent swing.
    const auto h = Harmonics(static_cast<double>(v.ARim) / 10, v.Minor.value_or(static_cast<double>(v.Short)),
                             v.Turned.value_or(static_cast<double>(v.Angle)));
    // The widths are minimums: a longer number widens its column and is not cut. The comma after
    // the last number closes the nineteenth column, and the optional word follows it.
    return Stamp(t) +
           fmt::sprintf(
               " ,%6d, %8d, %8d, %4d, %8d, %4d, %8d, %4d, %6d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, "
               "%5d, %5d, ",
               13, 41234, 4487, 187, 40112, 96, 42371, 94, v.ARim, v.Short, v.Angle, 21, h[0], h[1], h[2],
               h[3], v.Temp, 48, 10132) +
           (screenShot ? "ScreenShot," : "");
}

const std::string Header =
    "**, Stat,   TPCenter,   TDiff, APC,    TPRim1, APR1,  TPRim2,  APR2,  ARim,  Short, "
    "Angle, T-Top, AmplX, AmplY, AnglX, AnglY, Temp, Hygro,  Baro,";

// Angle in whole degrees within -180..180, as the console logs it.
int64_t LoggedAngle(double degrees) {
    // Shifts by whole turns into -180 up to, but not including, 180: -190 gives a floor of -1 and
    // becomes 170, and 200 becomes -160. Rounding comes afterwards, so 179.6 still logs as 180 and
    // both ends of the range occur.
    const double wrapped = degrees - 360.0 * std::floor((degrees + 180.0) / 360.0);
    return static_cast<int64_t>(std::nearbyint(wrapped));
}

// Records of a steadily turning swing plane, one per interval, skipping the indices in `skip`; a
// flat swing (minor axis 0) unless told otherwise.
std::vector<std::string> TurningRecords(int64_t from, int64_t count, int64_t intervalMs, double startDeg,
                                        double rate, const std::set<int64_t>& skip = {},
                                        Values v = Swing(0)) {
    std::vector<std::string> lines;
    for (int64_t i = 0; i < count; ++i) {
        // A skipped index keeps its place in time, so leaving it out makes a gap and does not
        // shift the later records.
        if (skip.count(i))
            continue;
        const int64_t t = from + i * intervalMs;
        // The angle comes from the whole elapsed time, so no rounding error builds up. Record 1000
        // at 4487 ms is 1.246 h in, which at -11.85 deg/h is a turn of -14.77 degrees. Turned
        // keeps the unwrapped value and Angle gets the logged one.
        v.Turned = startDeg + rate * static_cast<double>(i * intervalMs) / Hour;
        v.Angle = LoggedAngle(*v.Turned);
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

AnalysisOptions Opts(double window = 6.0, std::optional<double> lat = {}, std::optional<double> length = {}) {
    AnalysisOptions o;
    o.WindowHours = window;
    o.LatitudeDeg = lat;
    o.LengthM = length;
    return o;
}

Report Analyse(const std::vector<fs::path>& files, double window = 6.0, std::optional<double> lat = {},
               std::optional<double> length = {}) {
    // AnalyseRun changes the samples, so it needs a named object. Here they are dropped with it;
    // AnalyseKeep hands them back.
    ParsedLogs logs = ReadLogs(files);
    return AnalyseRun(logs, Opts(window, lat, length));
}

// The samples of a run after analysis: sorted, merged and unwrapped.
struct Analysed {
    // Logs holds the very samples that R was computed from, in the order AnalyseRun left them.
    ParsedLogs Logs;
    Report R;
};
Analysed AnalyseKeep(const std::vector<fs::path>& files, double window = 6.0) {
    Analysed a{ReadLogs(files), {}};
    a.R = AnalyseRun(a.Logs, Opts(window));
    return a;
}

// The 46 milliseconds make the stamp end in "~ 46", so tests that start here also pass through the
// blank padding.
const int64_t Start = At(2025, 2, 3, 7, 4, 9, 46);

TEST(ReportStamp, ReadsTheConsoleStampAndRejectsAnythingElse) {
    EXPECT_EQ(ParseStamp("25-02-03_07:04:09~ 46"), Start);
    EXPECT_EQ(ParseStamp("25-02-03_07:04:09~  0"), At(2025, 2, 3, 7, 4, 9, 0));
    EXPECT_EQ(ParseStamp("25-02-03_07:04:09~999"), At(2025, 2, 3, 7, 4, 9, 999));
    EXPECT_EQ(ParseStamp("00-01-01_00:00:00~  0"), 0);
    EXPECT_EQ(ParseStamp("24-02-29_23:59:59~  7"), At(2024, 2, 29, 23, 59, 59, 7));
    // 25-02-29 fails because 2025 is no leap year, while 24-02-29 passes above. Milliseconds may
    // have blanks only in front of their digits, so "4 6" and three blanks fail, and so does a
    // field of two characters.
    const char* bad[] = {"25-02-29_07:04:09~ 46", "25-13-03_07:04:09~ 46", "25-02-03_24:00:00~ 46",
                         "25-02-03_07:60:09~ 46", "25-02-03_07:04:09~4 6", "25-02-03_07:04:09~   ",
                         "25/02/03_07:04:09~ 46", "25-02-03 07:04:09~ 46", "25-02-03_07:04:09~ 4",
                         "25-02-03_07:04:09.046"};
    for (const char* s : bad)
        EXPECT_FALSE(ParseStamp(s)) << s;
    EXPECT_EQ(FormatTime(Start), "2025-02-03 07:04:09");
    EXPECT_EQ(Stamp(Start), "25-02-03_07:04:09~ 46");
}

std::vector<Sample> Samples(const std::vector<int64_t>& times) {
    std::vector<Sample> s;
    for (const int64_t t : times)
        s.push_back({.TimeMs = t, .Flags = Sample::HasAngle});
    return s;
}

TEST(ReportFit, LeavesOutTheSettlingMinutesAtTheStartAndAfterALongGap) {
    std::vector<int64_t> times;
    for (int64_t t = 0; t < 20 * 60000; t += 8000)
        times.push_back(t);
    for (int64_t t = 40 * 60000; t < 50 * 60000; t += 8000) // after a 20-minute gap
        times.push_back(t);
    std::vector<Sample> s = Samples(times);
    // Five minutes at 8 s steps hold 38 points, 0 to 296 s. They are left out once at the start
    // and once after the gap, so 225 - 76 = 149 of the points stay.
    EXPECT_EQ(MarkSettled(s, 5.0), static_cast<int64_t>(s.size()) - 38 - 38);
    for (const Sample& x : s)
        EXPECT_EQ(x.Has(Sample::Settled),
                  x.TimeMs >= 5 * 60000 && (x.TimeMs < 20 * 60000 || x.TimeMs >= 45 * 60000))
            << x.TimeMs;
    // Too short a run to leave anything out: every point stays.
    std::vector<Sample> few = Samples({0, 8000, 16000});
    EXPECT_EQ(MarkSettled(few, 5.0), 3);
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
        EXPECT_EQ(r.Rec.Value(column), value) << Range(column).Name;
}

// The record with one column's text replaced, the field width kept.
std::string WithColumn(Column c, const std::string& text, std::string l = RecordLine(Start, {})) {
    // Walks from comma to comma, so the values of Column must count from 0 in the order of the
    // log: Short is 9 and passes nine commas. The line is taken by value, and the caller's copy
    // stays as it was.
    size_t at = Stamp(Start).size() + 2; // after " ,"
    for (int i = 0; i < static_cast<int>(c); ++i)
        at = l.find(',', at) + 1;
    const size_t end = l.find(',', at);
    return l.replace(at, end - at, fmt::format(" {}", text));
}

TEST(ReportLine, SortsLinesIntoRecordsSkippedAndMalformed) {
    Values wide;
    wide.Short = -12345; // wider than its field
    wide.Angle = -180;
    // Without this the harmonics would take -12345 as the minor axis and log an amplitude above
    // 20000, and the line would be malformed for a reason this case is not about.
    wide.Minor = 3;
    struct Case {
        std::string Line;
        LineKind Kind;
        std::string Reason; // part of the message for a malformed line
    };
    // The stamp has 21 characters, " ," two, Stat six and its comma one, so position 30 is the
    // blank in front of TPCenter, and an x there spoils that column only. Every comma closes a
    // column, so 30 more of them turn 19 columns into 49.
    const Case cases[] = {
        {RecordLine(Start, {}), LineKind::Record, ""},
        {RecordLine(Start, {}, true), LineKind::Record, ""},
        {RecordLine(Start, {}) + "\r", LineKind::Record, ""},
        {RecordLine(Start, wide), LineKind::Record, ""},
        {WithColumn(Column::Short, "nan"), LineKind::Record, ""},
        {WithColumn(Column::Angle, "-inf"), LineKind::Record, ""},
        {WithColumn(Column::Stat, "65535"), LineKind::Record, ""},
        {WithColumn(Column::TDiff, "-65535"), LineKind::Record, ""},
        {WithColumn(Column::ARim, "655350"), LineKind::Record, ""},
        {WithColumn(Column::Angle, "180"), LineKind::Record, ""},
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
        {RecordLine(Start, {}) + std::string(30, ','), LineKind::Malformed, "49 columns instead of 19"},
        {RecordLine(Start, {}).replace(30, 1, "x"), LineKind::Malformed,
         "column TPCenter is not a whole number"},
        {WithColumn(Column::Angle, "5.5"), LineKind::Malformed, "column Angle is not a whole number"},
        {WithColumn(Column::Angle, "   "), LineKind::Malformed, "column Angle is empty"},
        // Values the console cannot write: each column's own range.
        {WithColumn(Column::Angle, "181"), LineKind::Malformed, "column Angle is 181, outside -180..180"},
        {WithColumn(Column::Angle, "-181"), LineKind::Malformed, "column Angle is -181, outside -180..180"},
        {WithColumn(Column::Stat, "65536"), LineKind::Malformed, "column Stat is 65536, outside 0..65535"},
        {WithColumn(Column::Stat, "-1"), LineKind::Malformed, "column Stat is -1, outside 0..65535"},
        {WithColumn(Column::TPCenter, "99999"), LineKind::Malformed, "column TPCenter is 99999, outside"},
        {WithColumn(Column::TDiff, "-65536"), LineKind::Malformed, "column TDiff is -65536, outside"},
        {WithColumn(Column::APC, "256"), LineKind::Malformed, "column APC is 256, outside 0..255"},
        {WithColumn(Column::ARim, "1235"), LineKind::Malformed, "column ARim is 1235, not a multiple of 10"},
        {WithColumn(Column::ARim, "655360"), LineKind::Malformed, "column ARim is 655360, outside"},
        {WithColumn(Column::Short, "70000"), LineKind::Malformed, "column Short is 70000, outside"},
        {WithColumn(Column::AmplX, "-1"), LineKind::Malformed, "column AmplX is -1, outside 0..20000"},
        {WithColumn(Column::AnglY, "200"), LineKind::Malformed, "column AnglY is 200, outside"},
        {WithColumn(Column::Temp, "32768"), LineKind::Malformed, "column Temp is 32768, outside"},
        {WithColumn(Column::Baro, "99999999999999999999"), LineKind::Malformed, "column Baro is not a whole"},
        // Integer readings are never written as non-finite words.
        {WithColumn(Column::Stat, "nan"), LineKind::Malformed, "column Stat is not a whole number"},
        {WithColumn(Column::Temp, "inf"), LineKind::Malformed, "column Temp is not a whole number"},
    };
    for (const Case& c : cases) {
        const LineResult r = ParseLine(c.Line);
        EXPECT_EQ(r.Kind, c.Kind) << c.Line << " / " << r.Reason;
        // An empty Reason is found in any text, so rows for records and skipped lines check the
        // kind alone.
        EXPECT_NE(r.Reason.find(c.Reason), std::string::npos) << c.Line << " / " << r.Reason;
    }
    EXPECT_TRUE(ParseLine(RecordLine(Start, {}, true)).Rec.ScreenShot);
    EXPECT_EQ(ParseLine(RecordLine(Start, wide)).Rec.Value(Column::Short), -12345);
    EXPECT_EQ(ParseLine(RecordLine(Start, wide)).Rec.Value(Column::Temp), 215);
    // A non-finite word in Short or Angle does not spoil the record. The value is absent while the
    // other columns stay readable, and the sample lacks the matching flag.
    const Record nan = ParseLine(WithColumn(Column::Short, "nan")).Rec;
    EXPECT_FALSE(nan.Value(Column::Short));
    EXPECT_EQ(nan.Value(Column::Angle), 57);
    const Sample sample = ToSample(ParseLine(RecordLine(Start, {}, true)).Rec);
    EXPECT_EQ(sample.TimeMs, Start);
    EXPECT_EQ(sample.ARim, 123); // whole mm
    EXPECT_EQ(sample.Short, 3);
    EXPECT_EQ(sample.Angle, 57);
    EXPECT_EQ(sample.Temp, 215);
    EXPECT_TRUE(sample.Has(Sample::HasAngle) && sample.Has(Sample::HasShort) &&
                sample.Has(Sample::ScreenShot));
    EXPECT_FALSE(ToSample(nan).Has(Sample::HasShort));
    // The default swing, 123 by 3 mm at 57 degrees, from its whole-degree phases.
    EXPECT_TRUE(sample.Has(Sample::HasMinor));
    // The phases are logged as -2 and 1 degrees, three apart where the true difference is 3.06, so
    // the minor axis comes back as about 2.9 mm.
    EXPECT_NEAR(sample.MinorMm(), 3.0, 1.0);
    for (const Column c : {Column::AmplX, Column::AmplY, Column::AnglX, Column::AnglY})
        EXPECT_FALSE(ToSample(ParseLine(WithColumn(c, "nan")).Rec).Has(Sample::HasMinor)) << Range(c).Name;
}

TEST(ReportLine, ListsTheFirstTwentyMalformedLinesPrintablyThenTheTotal) {
    TempWorkDir dir;
    std::vector<std::string> lines = Opening(Start);
    for (int i = 0; i < 50; ++i) {
        lines.push_back(RecordLine(Start + i * 4000, {}));
        lines.push_back(i == 0   ? Stamp(Start) + " ,\x1b[31mred\ttab\\" + "\xc3\xa9"
                        : i == 1 ? Stamp(Start) + " ," + std::string(500, 'x')
                                 : "garbage " + std::to_string(i));
    }
    lines.push_back(std::string(MaxLineLength + 10, 'y')); // never held whole
    lines.push_back(RecordLine(Start + 50 * 4000, {}));
    WriteLines("bad.log", lines);
    const ParsedLogs logs = ReadLogs({"bad.log"});
    EXPECT_EQ(logs.Samples.size(), 51u);
    // Fifty bad lines from the loop and the overlong one. Only the first 20 are kept as text, but
    // all of them count.
    EXPECT_EQ(logs.Malformed.Count(), 51);
    ASSERT_EQ(logs.Malformed.Shown().size(), 20u);
    EXPECT_EQ(logs.Malformed.Shown()[0], "bad.log:4: 1 column instead of 19: \"25-02-03_07:04:09~ 46 ,"
                                         "\\x1b[31mred\\ttab\\\\\\xc3\\xa9\"");
    const std::string& cut = logs.Malformed.Shown()[1];
    EXPECT_TRUE(cut.starts_with("bad.log:6: ")) << cut;
    EXPECT_TRUE(cut.ends_with("xxx...\"")) << cut;
    EXPECT_LT(cut.size(), 200u);
    EXPECT_EQ(logs.Malformed.Shown()[19], "bad.log:42: no time stamp: \"garbage 19\"");
    const std::string listing = logs.Malformed.Listing("malformed line");
    EXPECT_TRUE(listing.ends_with("\n51 malformed lines in total, the first 20 shown\n")) << listing;
    // Twenty entries and the total make 21 line ends; more would mean that an entry carried a raw
    // line break.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 21);
}

TEST(ReportLine, LeavesOutStampsFarFromTheirNeighbours) {
    struct Case {
        std::string Name;
        std::vector<int> Bad; // indices of records whose stamp is years off
        size_t Left;          // records left
    };
    const Case cases[] = {
        {"middle", {5}, 9}, {"first", {0}, 9}, {"last", {9}, 9}, {"two apart", {2, 7}, 8}, {"none", {}, 10},
    };
    for (const Case& c : cases) {
        TempWorkDir dir;
        std::vector<std::string> lines = Opening(Start);
        for (int i = 0; i < 10; ++i) {
            const bool bad = std::find(c.Bad.begin(), c.Bad.end(), i) != c.Bad.end();
            // 4000 hours are about 167 days, far beyond the one day named in the message, while
            // the good records are 4 s apart.
            lines.push_back(RecordLine(bad ? Start + 4000 * Hour : Start + i * 4000, {}));
        }
        WriteLines("run.log", lines);
        ParsedLogs logs = ReadLogs({"run.log"});
        EXPECT_EQ(logs.Samples.size(), c.Left) << c.Name;
        EXPECT_EQ(logs.Outliers.Count(), static_cast<int64_t>(c.Bad.size())) << c.Name;
        if (!c.Bad.empty()) {
            EXPECT_EQ(logs.Outliers.Shown()[0],
                      fmt::format("run.log:{}: time stamp {} lies more than a day from its neighbours",
                                  c.Bad[0] + 3, FormatTime(Start + 4000 * Hour)))
                << c.Name;
        }
        const Report r = AnalyseRun(logs, {});
        // The good records span at most 36 s, so one stray stamp left in would stretch the run to
        // months.
        EXPECT_LT(r.ToMs - r.FromMs, Hour) << c.Name;
    }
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
        ParsedLogs logs = ReadLogs({"run.log"});
        const Report r = AnalyseRun(logs, Opts(6.0, c.Latitude));
        const std::vector<Sample>& s = logs.Samples;
        ASSERT_EQ(s.size(), 9000u);
        // The logged angles do cross the boundary, and the unwrapped ones never jump.
        bool crossed = false;
        for (size_t i = 1; i < s.size(); ++i) {
            // The plane turns about 0.015 degrees between records, but whole-degree rounding can
            // make that a step of 1. A step of 2 or more would be a failed unwrap, which is off by
            // 360.
            EXPECT_LT(std::abs(s[i].Degrees() - s[i - 1].Degrees()), 2.0) << i;
            crossed = crossed || std::abs(s[i].Angle - s[i - 1].Angle) > 300;
        }
        EXPECT_TRUE(crossed);
        EXPECT_EQ(r.Airy.Rate, 0.0); // a flat swing
        // With an Airy rate of exactly 0 the correction changes nothing, so the two rates can be
        // compared for equality.
        EXPECT_EQ(r.Corrected.Rate, r.Fit.Rate);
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
             {fmt::format("Rate             {:.3f} deg/h (measured)", r.Fit.Rate),
              std::string("Ratio            "), std::string("Sense            ") + std::string(c.Sense),
              std::string("Window min       "), std::string("Window max       "),
              std::string("Missing periods  0 records in 0 gaps")})
            EXPECT_NE(summary.find(part), std::string::npos) << part << "\n" << summary;
    }
}

TEST(ReportRate, WindowsNeedAFullWindowAndTheoryNeedsALatitude) {
    TempWorkDir dir;
    // 200 records of 4.487 s last about 15 minutes: too short for the default window of 6 h, long
    // enough for one of 0.1 h.
    WriteLines("short.log", TurningRecords(Start, 200, 4487, 10, -11.85));
    const Report r = Analyse({"short.log"});
    EXPECT_TRUE(r.Windows.empty());
    EXPECT_FALSE(r.Theory);
    const std::string summary = FormatSummary(r);
    EXPECT_NE(summary.find("n/a (no 6 h window in this run)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Theory           n/a (no --latitude given)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Latitude         "), std::string::npos) << summary;
    // A shorter window fits in the same run.
    EXPECT_FALSE(Analyse({"short.log"}, 0.1).Windows.empty());
}

TEST(ReportRate, UnwrapsAcrossALongGapByTheRate) {
    // 21 hours without records turn the plane by about 249 degrees, more than half a turn.
    TempWorkDir dir;
    std::set<int64_t> night;
    // 21 h at one record every 4 s are 18900 missing records.
    for (int64_t i = 4000; i < 4000 + 21 * 3600 / 4; ++i)
        night.insert(i);
    WriteLines("run.log", TurningRecords(Start, 4000 + 21 * 3600 / 4 + 4000, 4000, 100, -11.85, night));
    const Report r = Analyse({"run.log"});
    ASSERT_EQ(r.Gaps.Count, 1);
    EXPECT_EQ(r.Gaps.Missing, 21 * 3600 / 4);
    // Unwrapping by the shortest way would read the turn of -249 degrees as +111 and ruin the fit.
    // Only a rate carried across the gap finds the right number of turns.
    EXPECT_NEAR(r.Fit.Rate, -11.85, 3 * r.Fit.StdError + 1e-3);
}

TEST(ReportGaps, CountsMissingRecordsOnlyBeyondOneAndAHalfIntervals) {
    // Intervals jitter between 3.9 and 4.1 s, one is 1.4 times the usual; two stretches are missing.
    TempWorkDir dir;
    std::vector<std::string> lines = Opening(Start);
    int64_t t = Start;
    for (int64_t i = 0; i < 120; ++i) {
        t += i == 60 ? 5600 : i % 2 ? 3900 : 4100;
        // t has already moved on, so the skipped stretch remains as a hole. The first spans six
        // intervals, 24.0 s, and counts as five missing records; the second spans three, 12.1 s,
        // and counts as two.
        if ((i >= 30 && i < 35) || (i >= 80 && i < 82))
            continue;
        lines.push_back(RecordLine(t, {}));
    }
    WriteLines("gaps.log", lines);
    const Report r = Analyse({"gaps.log"});
    // 120 passes less the five and two skipped ones.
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
    ASSERT_EQ(logs.Malformed.Count(), 1);
    EXPECT_TRUE(logs.Malformed.Shown()[0].starts_with("marks.log:7: ")) << logs.Malformed.Shown()[0];
    EXPECT_EQ(logs.Lines, 11);
    EXPECT_EQ(logs.SkippedLines, 6);
    const Report r = AnalyseRun(logs, {});
    const std::vector<Sample>& s = logs.Samples;
    ASSERT_EQ(s.size(), 4u);
    EXPECT_TRUE(s[1].Has(Sample::ScreenShot));
    EXPECT_TRUE(s[3].Has(Sample::ScreenShot));
    EXPECT_FALSE(s[0].Has(Sample::ScreenShot) || s[2].Has(Sample::ScreenShot));
    EXPECT_EQ(s[2].TimeMs, Start + 16000);
    EXPECT_NE(FormatSummary(r).find("1 malformed line"), std::string::npos);
}

TEST(ReportFiles, MergesFilesGivenInAnyOrderAcrossMidnightAndCountsRepeatsOnce) {
    TempWorkDir dir;
    const int64_t evening = At(2025, 2, 3, 23, 30, 0, 0);
    const std::vector<std::string> all = TurningRecords(evening, 900, 4000, -170, -11.85);
    // The change of day starts a new set with its own opening lines.
    std::vector<std::string> before = Opening(evening), after = Opening(At(2025, 2, 4, 0, 0, 0, 3));
    // The stamp's date decides the file: 450 records up to 23:59:56 go into the first and 450 from
    // midnight on into the second.
    for (const std::string& l : all)
        (l.starts_with("25-02-03") ? before : after).push_back(l);
    ASSERT_GT(before.size(), 100u);
    ASSERT_GT(after.size(), 100u);
    WriteLines("25-02-03_2330.log", before);
    WriteLines("25-02-04_0000.log", after);

    // The later file comes first and is given twice, so the order of the arguments must not matter
    // and its 450 records must count once.
    const Analysed a = AnalyseKeep({"25-02-04_0000.log", "25-02-03_2330.log", "25-02-04_0000.log"});
    const Report& r = a.R;
    EXPECT_EQ(r.Files, 3);
    EXPECT_EQ(r.RecordCount, 900);
    EXPECT_EQ(r.Duplicates, static_cast<int64_t>(after.size()) - 2);
    // ASSERT stops at the first wrong step; otherwise one bad merge would print hundreds of
    // failures.
    for (size_t i = 1; i < a.Logs.Samples.size(); ++i)
        ASSERT_EQ(a.Logs.Samples[i].TimeMs - a.Logs.Samples[i - 1].TimeMs, 4000) << i;
    EXPECT_EQ(r.FromMs, evening);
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
        // Swaps six characters for six. The leading blanks keep the search from hitting a 57 that
        // ends a longer number.
        return l.replace(l.find("   57,"), 6, "  nan,");
    };
    // In stamps.log the middle record is 125 days off and is dropped as an outlier, so only two
    // are left to fit. The records of instant.log differ in a reading and so are no repeats of
    // each other, but a line through a single instant has no slope.
    const Case cases[] = {
        {"empty.log", Opening(Start), "too few records to fit: 0 data records"},
        {"stamps.log",
         {RecordLine(Start, {}), RecordLine(Start + 3000 * Hour, {}), RecordLine(Start + 4000, {})},
         "too few records to fit: 2 data records"},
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
    // A folder can be opened like a file on some systems, so it must be refused as such and not
    // read as an empty log.
    EXPECT_THROW(ReadLogs({"folder.log"}), ReportError);
}

TEST(ReportOptions, ReadsOptionsAndRejectsBadOnes) {
    // Options may stand between files and take their value after a blank or an equals sign. The
    // files keep the order in which they were given.
    const Options o = ParseArguments(
        {"--window", "2.5", "b.log", "--latitude=-33.9", "--png", "x.png", "a.log", "--length", "67"});
    EXPECT_EQ(o.Analysis.WindowHours, 2.5);
    EXPECT_EQ(o.Analysis.LatitudeDeg, -33.9);
    EXPECT_EQ(o.Analysis.LengthM, 67.0);
    EXPECT_EQ(o.Png, "x.png");
    EXPECT_EQ(o.Files, (std::vector<fs::path>{"b.log", "a.log"}));
    EXPECT_FALSE(o.FollowDir);
    const Options d = ParseArguments({"a.log"});
    EXPECT_EQ(d.Png, "report.png");
    EXPECT_EQ(d.Analysis.WindowHours, 6.0);
    EXPECT_FALSE(d.Analysis.LengthM);
    const Options f = ParseArguments({"--follow", "/run/pendulum", "--every=60"});
    EXPECT_EQ(f.FollowDir, fs::path("/run/pendulum"));
    EXPECT_EQ(f.EverySeconds, 60.0);
    EXPECT_EQ(ParseArguments({"--follow", "."}).EverySeconds, 300.0);
    EXPECT_TRUE(ParseArguments({"--help"}).Help);
    EXPECT_TRUE(ParseArguments({"--version"}).Version);
    // After "--" an argument is a file even if it begins with dashes.
    EXPECT_EQ(ParseArguments({"--", "--odd.log"}).Files, (std::vector<fs::path>{"--odd.log"}));
    // The rows cover no arguments at all, values out of range, an option without its value, an
    // unknown option and files given along with --follow. "nan" needs a refusal of its own, as a
    // check such as "not above 0" done by comparison can let it through.
    const std::vector<std::vector<std::string>> bad = {{},
                                                       {"--window", "0", "a.log"},
                                                       {"--window", "x", "a.log"},
                                                       {"--window", "nan", "a.log"},
                                                       {"a.log", "--latitude"},
                                                       {"--latitude", "91", "a.log"},
                                                       {"--latitude", "1,5", "a.log"},
                                                       {"--colour", "a.log"},
                                                       {"--png=", "a.log"},
                                                       {"--length", "0", "a.log"},
                                                       {"--length", "-3", "a.log"},
                                                       {"--every", "0.5", "--follow", "."},
                                                       {"--follow", ".", "a.log"},
                                                       {"--follow="}};
    for (const auto& args : bad)
        EXPECT_THROW(ParseArguments(args), ReportError) << fmt::format("{}", fmt::join(args, " "));
}

TEST(ReportChart, WritesAReadablePicture) {
    TempWorkDir dir;
    // 300 records of 4.487 s leave a hole of about 22 minutes, which the chart has to shade.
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
    // Counts pixels by colour instead of comparing with a stored picture, so fonts and line
    // smoothing may differ between machines. The lower bounds only show that each part was drawn.
    int64_t dark = 0, red = 0, blue = 0, shaded = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            dark += c.lightness() < 100;                                // labels and frames
            red += c.red() > 180 && c.green() < 80 && c.blue() < 80;    // the fitted line
            blue += c.blue() > 180 && c.red() < 110 && c.green() < 160; // the angles
            // Compared exactly, unlike the others, so a change of this shade in the chart needs
            // the same change here.
            shaded += c == QColor(255, 228, 228);                       // the missing period
        }
    EXPECT_GT(dark, 5'000);
    EXPECT_GT(red, 1'000);
    EXPECT_GT(blue, 1'000);
    EXPECT_GT(shaded, 1'000);
}

TEST(ReportAiry, RateFromTheAxesLengthAndPeriod) {
    struct Case {
        double A, B, Length, Period;
        double Expected; // deg/h, worked out by hand
    };
    const double tenMetres = 6.343739849219413; // 2 pi sqrt(10 / 9.81)
    // The expected values follow 3/8 (2 pi / T) a b / L^2 with lengths in metres. In the first row
    // 0.375 * 0.99045 * 0.1 * 0.002 / 100 is 7.4284e-7 rad/s, and times 206265 that is 0.15322
    // deg/h. The sign of b carries through to the rate.
    const Case cases[] = {
        {100, 2, 10, tenMetres, 0.1532219},   // counter-clockwise bob: the ellipse turns counter-clockwise
        {100, -2, 10, tenMetres, -0.1532219}, // clockwise bob, clockwise turn
        {230, 3, 20.141, 9.003, 0.0918197},   {123, 4, 5.002895, 4.487, 2.1291315}, {230, 0, 20, 9, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AiryRate(c.A, c.B, c.Length, c.Period), c.Expected, 1e-6) << c.A << " " << c.B;
    // The reverse way: this period was made from 10 m, so 10 m must come back.
    EXPECT_NEAR(LengthFromPeriod(tenMetres), 10.0, 1e-9);
}

TEST(ReportAiry, MinorAxisFromTheHarmonicsAtAnyOrientation) {
    struct Case {
        double A, B, AngleDeg; // mm, mm (positive: counter-clockwise), major axis ccw from east
    };
    // At 0 and 90 degrees the major axis lies along x or y, and one amplitude is just the minor
    // axis. The remaining rows take both senses, an almost flat swing, a circle's far quadrants
    // and a larger amplitude.
    const Case cases[] = {{230, 10, 30},   {230, -10, 30}, {230, 10, 0}, {230, 10, 90},   {230, -4, 135},
                          {230, 0.3, -60}, {123, 4, 179},  {230, 0, 45}, {1000, 25, -100}};
    for (const Case& c : cases) {
        const double u = c.AngleDeg * std::numbers::pi / 180;
        // The same parts as in Harmonics but without rounding, so this half of the test can ask
        // for 1e-9 and shows errors of the formula alone.
        const double xc = c.A * std::cos(u), xs = -c.B * std::sin(u), yc = c.A * std::sin(u),
                     ys = c.B * std::cos(u);
        // Any unit of the harmonics: only their ratios count.
        const auto exact = MinorFromHarmonics(std::hypot(xc, xs) * 7, std::hypot(yc, ys) * 7,
                                              std::atan2(xs, xc) * 180 / std::numbers::pi,
                                              std::atan2(ys, yc) * 180 / std::numbers::pi, c.A);
        ASSERT_TRUE(exact);
        EXPECT_NEAR(*exact, c.B, 1e-9) << c.A << " " << c.B << " " << c.AngleDeg;
        // As logged: whole degrees of phase are worth up to a/115 of b.
        const auto h = Harmonics(c.A, c.B, c.AngleDeg);
        const auto logged = MinorFromHarmonics(static_cast<double>(h[0]), static_cast<double>(h[1]),
                                               static_cast<double>(h[2]), static_cast<double>(h[3]), c.A);
        ASSERT_TRUE(logged);
        // Two phases, each rounded by up to half a degree, can put their difference off by one
        // degree, or 0.01745 rad. At 45 degrees b changes by a / 2 times that, which is a / 115: 2
        // mm for a = 230.
        EXPECT_NEAR(*logged, c.B, c.A / 115) << c.A << " " << c.B << " " << c.AngleDeg;
    }
    // A record the console wrote against the simulator with a +10 mm (counter-clockwise) ellipse.
    EXPECT_NEAR(MinorFromHarmonics(1992, 1150, -94, -88, 230).value(), 10.4, 0.05);
    EXPECT_NEAR(MinorFromHarmonics(1992, 1150, -88, -94, 230).value(), -10.4, 0.05);
    // The sine of pi in floating point is about 1e-16 and not 0, so equality with 0.0 asks for
    // more than a small result.
    EXPECT_EQ(MinorFromHarmonics(1992, 1150, 3, -177, 230).value(), 0.0); // flat: exactly no turn
    // Without any amplitude, or without a major axis to scale by, there is no answer rather than a
    // 0 that would look like a flat swing.
    EXPECT_FALSE(MinorFromHarmonics(0, 0, 0, 0, 230));
    EXPECT_FALSE(MinorFromHarmonics(1992, 1150, -94, -88, 0));
}

TEST(ReportAiry, CorrectedRateMatchesTheEarthAndImpliesTheLatitude) {
    struct Case {
        double Latitude;
        int64_t Short;                // mm, positive: the bob runs counter-clockwise
        std::optional<double> Length; // else from the 4.487 s record interval: 5.0029 m
        double Airy;                  // deg/h, worked out by hand
        bool ShortFarOff = false;     // for two hours the logged Short is 50 to 250 mm on most records
        bool NoHarmonics = false;     // no record has its phases: the logged Short stands in
    };
    const Case cases[] = {
        {52.0, 4, {}, 2.1291315},
        {52.0, -4, {}, -2.1291315},
        {-38.7, 6, 5.0, 3.1973969},
        {52.0, 4, {}, 2.1291315, true},
        {52.0, -4, {}, -2.1291315, false, true},
    };
    for (const Case& c : cases) {
        TempWorkDir dir;
        // The records turn at the sum of both effects, and the analysis has to separate them. At
        // latitude 52 with b = 4 mm that is -11.853 + 2.129 = -9.723 deg/h.
        const double theory = -15.041 * std::sin(c.Latitude * std::numbers::pi / 180);
        std::vector<std::string> records =
            TurningRecords(Start, 9000, 4487, 20, theory + c.Airy, {}, Swing(c.Short));
        // Spoils four of every five records over 1600 records, about 2 h. Only the Short column
        // changes, so a minor axis taken from the harmonics is not touched.
        if (c.ShortFarOff)
            for (size_t i = 3000; i < 4600; ++i)
                if (i % 5 != 0)
                    records[i] = WithColumn(Column::Short, std::to_string(50 + i % 201), records[i]);
        // One missing phase is enough to take away HasMinor, and the analysis must then use Short.
        if (c.NoHarmonics)
            for (std::string& r : records)
                r = WithColumn(Column::AnglX, "nan", r);
        WriteLines("run.log", Join(Opening(Start), records));
        // Without a latitude the report has to derive one. The run below is given the latitude and
        // must show a ratio instead.
        const Report free = Analyse({"run.log"}, 6.0, {}, c.Length);
        // Whole-degree phases leave the minor axis, and so the Airy rate, good to a few parts in a thousand.
        EXPECT_NEAR(free.Airy.Rate, c.Airy, 0.005 * std::fabs(c.Airy)) << c.Short;
        EXPECT_NEAR(free.Fit.Rate, theory + c.Airy, 3 * free.Fit.StdError + 1e-3);
        EXPECT_NEAR(free.Corrected.Rate, theory, 3 * free.Corrected.StdError + 1e-3);
        ASSERT_TRUE(free.Implied);
        EXPECT_GT(free.Implied->Error, 0.0);
        EXPECT_LT(free.Implied->Error, 0.5);
        EXPECT_NEAR(free.Implied->Degrees, c.Latitude, 3 * free.Implied->Error + 0.01);
        for (const WindowRate& w : free.Windows) {
            EXPECT_NEAR(w.Airy, c.Airy, 0.01 * std::fabs(c.Airy));
            // The window's figures are compared with each other, so the tolerance covers their own
            // spread and not the error of the fit.
            EXPECT_NEAR(w.Corrected, w.Rate - w.Airy, 0.02 * std::fabs(c.Airy));
        }
        const std::string summary = FormatSummary(free);
        EXPECT_NE(summary.find(fmt::format("Airy             {:+.3f} \u00b1", free.Airy.Rate)),
                  std::string::npos)
            << summary;
        EXPECT_NE(summary.find("Latitude         " + FormatLatitude(*free.Implied)), std::string::npos)
            << summary;

        const Report given = Analyse({"run.log"}, 6.0, c.Latitude, c.Length);
        ASSERT_TRUE(given.Ratio);
        EXPECT_NEAR(*given.Ratio, 1.0, 0.01);
        EXPECT_FALSE(given.Implied);
    }
    // A corrected rate beyond the Earth's implies no latitude; at the rate of a pole, 90 degrees.
    EXPECT_FALSE(ImpliedLatitude(-16.0, 0.1));
    EXPECT_NEAR(ImpliedLatitude(-15.041, 0.0)->Degrees, 90.0, 1e-9);
    EXPECT_NEAR(ImpliedLatitude(0.0, 0.15041)->Error, 0.573, 1e-3); // asin(0.01) in degrees
}

TEST(ReportAiry, LengthFollowsTheMeanIntervalOfStampsOnTicks) {
    // Records come on the console's 100 ms ticks: a period of 8.03 s gives intervals of 8.0 and
    // 8.1 s, whose median would be 8.0 s; a gap and its missing records do not count.
    TempWorkDir dir;
    std::vector<std::string> lines = Opening(Start);
    for (int64_t i = 0; i < 2000; ++i)
        if (i < 900 || i > 960)
            lines.push_back(RecordLine(Start + (i * 8030 + 50) / 100 * 100, Swing(0)));
    WriteLines("ticks.log", lines);
    const Report r = Analyse({"ticks.log"});
    EXPECT_EQ(r.Gaps.MedianIntervalMs, 8000);
    EXPECT_NEAR(r.PeriodS, 8.03, 0.001);
    // The median of 8.0 s would give 15.90 m where 8.03 s gives 16.02 m, twelve times the
    // tolerance.
    EXPECT_NEAR(r.LengthM, LengthFromPeriod(8.03), 0.01);
    // A length given by the user wins over the one from the period.
    EXPECT_EQ(Analyse({"ticks.log"}, 6.0, {}, 21.5).LengthM, 21.5);
}

TEST(ReportError, AllowsForSeriallyCorrelatedResiduals) {
    // The console's running averages make neighbouring angles err alike: residuals of a strongly
    // correlated series, fitted over many seeds, scatter far more than the independent-residual
    // error claims, and about as much as the block error says.
    constexpr int Runs = 40, Points = 5000;
    constexpr double TrueRate = 0.5;
    double scatter = 0, naive = 0, honest = 0;
    for (int seed = 0; seed < Runs; ++seed) {
        std::mt19937_64 rng(static_cast<uint64_t>(seed));
        std::normal_distribution<double> noise(0, 0.2);
        std::vector<double> ys(Points);
        double wobble = 0;
        // Each error is 0.98 of the one before plus fresh noise, and wobble carries it from point
        // to point. Such a series makes the true error of a mean about sqrt(1.98 / 0.02), or 10
        // times, what independent points would give.
        for (double& y : ys)
            y = wobble = 0.98 * wobble + noise(rng);
        LineFitter fit(0, (Points - 1) * 4000, Points);
        // Every point must go through Pass1 before the first goes to Pass2, in both passes with
        // the same values, so the data is walked twice.
        for (int pass = 1; pass <= 2; ++pass)
            for (int i = 0; i < Points; ++i) {
                const int64_t t = i * 4000;
                const double y = TrueRate * static_cast<double>(t) / Hour + ys[static_cast<size_t>(i)];
                pass == 1 ? fit.Pass1(t, y) : fit.Pass2(t, y);
            }
        const RateFit f = fit.Result().value();
        // 5000 points in 20 blocks are about 250 each. Over that distance 0.98^n has long faded,
        // so the blocks err almost independently.
        EXPECT_EQ(f.Blocks, 20);
        scatter += (f.Rate - TrueRate) * (f.Rate - TrueRate);
        naive += f.NaiveError;
        honest += f.StdError;
    }
    // scatter holds summed squares of the distance to the true rate, hence the root; the two error
    // estimates are plain means.
    scatter = std::sqrt(scatter / Runs);
    naive /= Runs;
    honest /= Runs;
    EXPECT_GT(scatter / naive, 4.0) << scatter << " " << naive;
    // Forty runs fix the scatter itself only to about 11 percent, so the band around 1 has to be
    // wide.
    EXPECT_GT(honest / scatter, 0.6) << honest << " " << scatter;
    EXPECT_LT(honest / scatter, 1.6) << honest << " " << scatter;
}

// Appends text the way the console does: open for appending, write, close.
void Append(const fs::path& file, const std::string& text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // A failed ASSERT leaves only this function, and the calling test goes on. The macro also
    // requires that the function returns void.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

std::string Text(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

// Whether this process holds any *.log open.
bool HoldsALog() {
    // Linux lists the open descriptors here as links to their files. With the error code a
    // descriptor that vanishes meanwhile gives an empty path, which has no .log ending, instead of
    // an exception.
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec).extension() == ".log")
            return true;
    }
    return false;
}

TEST(ReportFollow, ReadsAppendedWholeLinesAndNewSets) {
    TempWorkDir dir;
    fs::create_directory("console");
    const fs::path first = "console/25-02-03_0704.log", second = "console/25-02-04_0000.log";
    const std::vector<std::string> records = TurningRecords(Start, 400, 4487, 20, -11.85);
    auto slice = [&](size_t from, size_t to) {
        return std::vector<std::string>(records.begin() + static_cast<std::ptrdiff_t>(from),
                                        records.begin() + static_cast<std::ptrdiff_t>(to));
    };
    Append(first, Text(Join(Opening(Start), slice(0, 100))));
    // Must not be read: its line would make the first Poll return 103 instead of 102, the two
    // opening lines and 100 records.
    Append("console/25-02-03_0704.event", "not a data log\n");
    Follower follower("console");
    EXPECT_EQ(follower.Poll(), 102);
    EXPECT_FALSE(HoldsALog());
    EXPECT_EQ(follower.Logs().Samples.size(), 100u);
    EXPECT_EQ(follower.Poll(), 0);

    // A line still being written waits for its end.
    const std::string half = records[150].substr(0, 60);
    // The 50 whole lines count at once. The first 60 characters of record 150 are neither counted
    // nor reported as malformed until the rest has arrived.
    Append(first, Text(slice(100, 150)) + half);
    EXPECT_EQ(follower.Poll(), 50);
    EXPECT_EQ(follower.Logs().Samples.size(), 150u);
    Append(first, records[150].substr(60) + "\n");
    EXPECT_EQ(follower.Poll(), 1);
    EXPECT_EQ(follower.Logs().Samples.size(), 151u);
    EXPECT_EQ(follower.Logs().Malformed.Count(), 0);
    // Analysing between two polls must not disturb the reading, although it works on the
    // follower's own samples.
    EXPECT_EQ(AnalyseRun(follower.Logs(), {}).RecordCount, 151);

    // A new set starts beside the old one.
    Append(second, Text(Join(Opening(Start + 151 * 4487), slice(151, 300))));
    // Two opening lines and records 151 to 299.
    EXPECT_EQ(follower.Poll(), 151);
    EXPECT_EQ(follower.Logs().Files, 2);
    Append(second, Text(slice(300, 400)));
    EXPECT_EQ(follower.Poll(), 100);
    EXPECT_FALSE(HoldsALog());
    const Report r = AnalyseRun(follower.Logs(), {});
    EXPECT_EQ(r.RecordCount, 400);
    EXPECT_EQ(r.Gaps.Missing, 0);
    EXPECT_NEAR(r.Fit.Rate, -11.85, 3 * r.Fit.StdError + 0.05);
    EXPECT_NE(FormatOneLine(r).find("400 records"), std::string::npos) << FormatOneLine(r);
}

// The program itself: exit codes, messages and the picture.
class ReportProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so no test tries to start a program
        // that is not there.
        if (std::string(PENDULUM_REPORT_PATH).empty())
            GTEST_SKIP() << "pendulum-report not built";
    }
    int Run(const std::string& args, const std::string& before = "") {
        // before stands unquoted ahead of the program, so it can hold a shell command such as
        // ulimit. The shell also splits args. Each run overwrites out.txt and err.txt, so Out and
        // Err belong to the latest run only.
        const std::string command =
            fmt::format("{}'{}' {} >out.txt 2>err.txt", before, PENDULUM_REPORT_PATH, args);
        const int status = std::system(command.c_str());
        Out = ReadAll("out.txt");
        Err = ReadAll("err.txt");
        // std::system returns a wait status and not the exit code. Anything but a normal exit
        // becomes -1, which matches none of the expected codes.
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
    EXPECT_NE(Out.find("positive minor axis when the bob runs counter-clockwise"), std::string::npos);
    EXPECT_EQ(Run("--version"), 0);
    // "pendulum-report 1.0": whole numbers joined by single dots.
    const std::string prefix = "pendulum-report ";
    // Has to hold before the substr below, whose length would wrap around if Out were shorter than
    // the prefix and a line end.
    ASSERT_TRUE(Out.starts_with(prefix) && Out.ends_with("\n")) << Out;
    const std::string version = Out.substr(prefix.size(), Out.size() - prefix.size() - 1);
    EXPECT_TRUE(!version.empty() && version.find_first_not_of("0123456789.") == std::string::npos &&
                version.front() != '.' && version.back() != '.' && version.find("..") == std::string::npos)
        << Out;

    EXPECT_EQ(Run("--latitude 50 --png out.png run.log"), 0) << Err;
    EXPECT_NE(Out.find("Sense            clockwise seen from above"), std::string::npos) << Out;
    EXPECT_NE(Err.find("run.log:11: 2 columns instead of 19: \"" + Stamp(Start) +
                       " ,    13, oops\"\n"
                       "1 malformed line in total\n"),
              std::string::npos)
        << Err;
    // Searches again from one past the first hit, so the malformed line must be reported exactly
    // once.
    EXPECT_EQ(Err.find("run.log:", Err.find("run.log:") + 1), std::string::npos) << Err;
    EXPECT_TRUE(QImage("out.png").size() == QSize(ChartWidth, ChartHeight));

    EXPECT_EQ(Run("run.log"), 0);
    EXPECT_TRUE(fs::exists("report.png"));

    // One unreadable file ends the whole report, even though run.log alone gives one.
    EXPECT_EQ(Run("run.log nowhere.log"), 2);
    EXPECT_NE(Err.find("cannot read nowhere.log"), std::string::npos) << Err;
    EXPECT_EQ(Run("few.log"), 2);
    EXPECT_NE(Err.find("too few records to fit"), std::string::npos) << Err;
    EXPECT_EQ(Run("--window -1 run.log"), 2);
    EXPECT_NE(Err.find("--help"), std::string::npos) << Err;
    EXPECT_EQ(Run(""), 2);
}

} // namespace

namespace {

// Only answers the question, because GTEST_SKIP returns from the function it stands in and so must
// be in the test body.
bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

TEST_F(ReportProgram, RunningOutOfMemoryIsAMessageAndStatusTwo) {
    if (UnderSanitizer())
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
    // A sparse file of 20 GB asks for more record space than a 1 GB limit allows.
    { std::ofstream("huge.log"); }
    // Growing the empty file this way sets its length without writing data, so on a file system
    // with sparse files it takes almost no disk space.
    fs::resize_file("huge.log", 20ull << 30);
    // ulimit -v counts in units of 1024 bytes, so this is about 1 GB. It applies to the shell that
    // std::system starts and to the program under it, not to the test process.
    EXPECT_EQ(Run("huge.log", "ulimit -v 1000000; "), 2);
    EXPECT_NE(Err.find("pendulum-report: out of memory"), std::string::npos) << Err;
}

// Waits (without a deadline that a slow machine could miss in practice) for a file to hold a text.
bool WaitFor(const fs::path& file, const std::string& text) {
    // 1200 waits of 100 ms add up to two minutes; after that the caller's EXPECT fails and the
    // test does not hang.
    for (int i = 0; i < 1200; ++i) {
        if (ReadAll(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST_F(ReportProgram, FollowsTheConsolesFolderAndStopsOnSigterm) {
    fs::create_directory("console");
    const std::vector<std::string> records = TurningRecords(Start, 400, 4487, 20, -11.85);
    Append("console/25-02-03_0704.log",
           Text(Join(Opening(Start), std::vector<std::string>(records.begin(), records.begin() + 200))));
    const std::string report = PENDULUM_REPORT_PATH;
    std::vector<std::string> args = {report, "--follow", "console", "--every", "1", "--png", "follow.png"};
    // posix_spawn wants writable C strings with a null pointer at the end. The pointers lead into
    // args, which must not change or go away before the spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These take effect in the child alone. There is no shell in between as there is in Run, so
    // pid is the program itself and the signal below reaches it directly.
    posix_spawn_file_actions_addopen(&actions, 1, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, report.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The blanks around the number keep a count such as 1200 from matching. Waiting here makes
    // sure that the first records were reported before more are added.
    EXPECT_TRUE(WaitFor("follow.txt", " 200 records ")) << ReadAll("err.txt");
    // Lets the old file grow and starts a new set, so 400 is reached only if both are picked up.
    Append("console/25-02-03_0704.log",
           Text(std::vector<std::string>(records.begin() + 200, records.begin() + 300)));
    Append("console/25-02-04_0000.log",
           Text(Join(Opening(Start + 300 * 4487),
                     std::vector<std::string>(records.begin() + 300, records.end()))));
    EXPECT_TRUE(WaitFor("follow.txt", " 400 records ")) << ReadAll("follow.txt");
    // Read while the program is still running, so the picture must be complete once the text shows
    // the new count.
    EXPECT_TRUE(QImage("follow.png").size() == QSize(ChartWidth, ChartHeight));

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    // Waits for the end of the program, so out.txt and err.txt are final when they are read below.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The program must handle the signal and exit with 0; death by SIGTERM would make WIFEXITED
    // false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(ReadAll("out.txt").find(" 400 records "), std::string::npos);
    EXPECT_EQ(ReadAll("err.txt"), "");
}

} // namespace
