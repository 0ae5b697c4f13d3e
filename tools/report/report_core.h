#pragma once
// Reading the console's data logs and measuring the precession rate over a run.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// Any failure that ends the report: unreadable input, bad options, too little data.
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The 19 columns of a data record, in the order the console writes them.
enum class Column : int {
    Stat,
    TPCenter,
    TDiff,
    APC,
    TPRim1,
    APR1,
    TPRim2,
    APR2,
    ARim,
    Short,
    Angle,
    TTop,
    AmplX,
    AmplY,
    AnglX,
    AnglY,
    Temp,
    Hygro,
    Baro
};
inline constexpr int ColumnCount = 19;
// Header texts of the columns, for messages.
extern const std::array<std::string_view, ColumnCount> ColumnNames;

inline constexpr int64_t MsPerHour = 3'600'000;

struct Record {
    // Wall-clock time of the stamp in milliseconds since 2000-01-01 00:00:00.000.
    int64_t TimeMs = 0;
    // A column written as nan, inf or -inf has no value.
    std::array<std::optional<int64_t>, ColumnCount> Values{};
    bool ScreenShot = false;

    const std::optional<int64_t>& Value(Column c) const { return Values[static_cast<int>(c)]; }
};

// Parses a stamp "yy-mm-dd_hh:mm:ss~mmm" (milliseconds right-aligned, blank-padded).
std::optional<int64_t> ParseStamp(std::string_view stamp);
// "2025-02-03 07:04:09" for a time in the form of Record::TimeMs.
std::string FormatTime(int64_t timeMs);
// "0.012 deg/h", with at least two significant digits: fits over weeks give errors far below 0.001.
std::string FormatError(double error);
// "4.5 s", "12.3 min", "52.93 h" or "76.20 h = 3.2 d", by size.
std::string FormatDuration(int64_t ms);

enum class LineKind { Record, Skipped, Malformed };
struct LineResult {
    LineKind Kind = LineKind::Skipped;
    Record Rec;
    std::string Reason; // why a line is malformed
};
// Classifies one line of a data log (without its line end).
LineResult ParseLine(std::string_view line);

struct LineProblem {
    std::string File;
    int64_t Line = 0;
    std::string Reason;
    // "file:line: reason"
    std::string Text() const;
};

struct ParsedLogs {
    std::vector<Record> Records;
    std::vector<LineProblem> Problems;
    int64_t Files = 0;
    int64_t Lines = 0;
    int64_t SkippedLines = 0; // banners, headers, operator lines, blank lines
};
// Appends the records of one data log; throws ReportError when the file cannot be read.
void ReadLog(const std::filesystem::path& file, ParsedLogs& into);
ParsedLogs ReadLogs(const std::vector<std::filesystem::path>& files);

// Sorts by time and drops records whose stamp and columns repeat an earlier one; returns how many.
int64_t SortAndMerge(std::vector<Record>& records);

struct Gap {
    int64_t FromMs = 0; // last record before the gap
    int64_t ToMs = 0;   // first record after it
    int64_t Missing = 0;
};
struct GapSummary {
    double MedianIntervalMs = 0; // one swing period
    std::vector<Gap> Gaps;
    int64_t Missing = 0;
    bool IsGap(int64_t intervalMs) const;
};
// Gaps are intervals of more than 1.5 median intervals; records must be sorted.
GapSummary FindGaps(const std::vector<Record>& records);

struct AnglePoint {
    int64_t TimeMs = 0;
    double Degrees = 0; // unwrapped
};
// The console's running averages settle over the first tens of half swings after it starts: the fit
// leaves out the points of the first settleMinutes of the run and after every gap longer than ten
// minutes (the console may have been restarted there). Returns all points when too few would remain.
std::vector<AnglePoint> SettledPoints(const std::vector<AnglePoint>& points, double settleMinutes);

// Unwraps the Angle column of sorted records. Across a gap the turn that best matches the
// rate of the preceding window is taken, since a long gap can hide more than half a turn.
std::vector<AnglePoint> UnwrapAngles(const std::vector<Record>& records, const GapSummary& gaps,
                                     double windowHours);

// Least-squares line Degrees = Intercept + Rate * hours since OriginMs.
struct RateFit {
    int64_t OriginMs = 0;
    double Intercept = 0;
    double Rate = 0;     // deg/h
    double StdError = 0; // deg/h
    int64_t Count = 0;
    int64_t FromMs = 0;
    int64_t ToMs = 0;
    double At(int64_t timeMs) const;
};
// Needs at least 3 points over a span above zero.
std::optional<RateFit> FitRate(const std::vector<AnglePoint>& points);

struct WindowRate {
    int64_t FromMs = 0; // window start, at a record
    int64_t ToMs = 0;   // FromMs plus the window length
    double Rate = 0;
    double StdError = 0;
    int64_t Count = 0;
};
// One window starting at each point that leaves a full window before the last point; windows
// with fewer than 3 points or points covering less than half the window are left out.
std::vector<WindowRate> SlidingRates(const std::vector<AnglePoint>& points, double windowHours);

// Rate of the swing plane in the console's convention (ccw from east): the north turns clockwise.
double TheoreticalRate(double latitudeDeg);
std::string_view SenseText(double rate);

struct Options {
    std::vector<std::filesystem::path> Files;
    double WindowHours = 6.0;
    double SettleMinutes = 5.0;
    std::optional<double> LatitudeDeg;
    std::filesystem::path Png = "report.png";
    bool Help = false;
};
// Throws ReportError for an unknown option, a missing or bad value, or no file.
Options ParseArguments(const std::vector<std::string>& args);
std::string UsageText();

struct Report {
    double WindowHours = 6.0;
    double SettleMinutes = 5.0;
    int64_t FittedPoints = 0;
    std::optional<double> LatitudeDeg;
    int64_t Files = 0;
    int64_t Lines = 0;
    int64_t SkippedLines = 0;
    int64_t Duplicates = 0;
    std::vector<LineProblem> Problems;
    std::vector<Record> Records; // sorted, merged
    GapSummary Gaps;
    std::vector<AnglePoint> Angles;
    RateFit Fit;
    std::vector<WindowRate> Windows;
    std::optional<double> Theory; // deg/h
    std::optional<double> Ratio;  // measured / theory

    int64_t FromMs() const { return Records.front().TimeMs; }
    int64_t ToMs() const { return Records.back().TimeMs; }
};
// Measures the run; throws ReportError when there are too few records to fit.
Report AnalyseRun(ParsedLogs logs, double windowHours, std::optional<double> latitudeDeg,
                  double settleMinutes = 5.0);
// The table printed on stdout.
std::string FormatSummary(const Report& report);

} // namespace report
