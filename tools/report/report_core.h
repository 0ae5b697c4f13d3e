#pragma once
// Reading the console's data logs and measuring the precession rate over a run.
#include "report_columns.h"
#include "report_suspension.h"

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

inline constexpr int64_t MsPerHour = 3'600'000;
inline constexpr int64_t MsPerDay = 24 * MsPerHour;
inline constexpr double Gravity = 9.81;            // m/s^2
inline constexpr double EarthRate = 15.041;        // deg/h, one turn per sidereal day
inline constexpr size_t ProblemsShown = 20;        // listed before the total
inline constexpr size_t MaxLineLength = 64 * 1024; // a longer line is no record; its bytes are not kept

// One data line as written, every column read (used one line at a time, never stored).
struct Record {
    // Wall-clock time of the stamp in milliseconds since 2000-01-01 00:00:00.000.
    int64_t TimeMs = 0;
    std::array<int64_t, ColumnCount> Values{};
    uint32_t NoValue = 0; // bit per column written as nan, inf or -inf
    bool ScreenShot = false;

    std::optional<int64_t> Value(Column c) const {
        const auto i = static_cast<unsigned>(c);
        if (NoValue & (1u << i))
            return std::nullopt;
        return Values[i];
    }
};

// What the fits and charts keep of a record: 24 bytes, so a year of records fits in little memory.
struct Sample {
    enum : uint8_t { HasAngle = 1, HasShort = 2, ScreenShot = 4, Settled = 8, HasMinor = 16 };
    int64_t TimeMs = 0;
    int32_t Short = 0; // signed minor axis as logged, mm
    int16_t Minor = 0; // signed minor axis from the period's harmonics, hundredths of mm
    int16_t Angle = 0; // precession angle as logged, -180..180 deg
    int16_t Turns = 0; // whole turns that unwrapping adds
    uint16_t ARim = 0; // amplitude, whole mm (the column holds tenths of mm)
    int16_t Temp = 0;  // column value
    uint8_t Flags = 0;

    bool Has(uint8_t f) const { return (Flags & f) != 0; }
    double Degrees() const { return Angle + 360.0 * Turns; }
    double MinorMm() const { return Minor / 100.0; }
};
static_assert(sizeof(Sample) <= 24);

Sample ToSample(const Record& r);

// The signed minor axis in mm from a period's fundamental harmonics x = Ax cos(u - px),
// y = Ay cos(u - py) (amplitudes in any one unit, phases in degrees) and the amplitude a in mm:
// a b = Ax Ay sin(py - px) and a^2 + b^2 = Ax^2 + Ay^2 in the harmonics' unit, scaled by a.
// Positive when the bob runs counter-clockwise; none when the harmonics describe no swing.
std::optional<double> MinorFromHarmonics(double ampX, double ampY, double phaseXDeg, double phaseYDeg,
                                         double amplitudeMm);

// Parses a stamp "yy-mm-dd_hh:mm:ss~mmm" (milliseconds right-aligned, blank-padded).
std::optional<int64_t> ParseStamp(std::string_view stamp);
// "2025-02-03 07:04:09" for a time in the form of Record::TimeMs.
std::string FormatTime(int64_t timeMs);
// "0.012 deg/h", with at least two significant digits: fits over weeks give errors far below 0.001.
std::string FormatError(double error);
// "4.5 s", "12.3 min", "52.93 h" or "76.20 h = 3.2 d", by size.
std::string FormatDuration(int64_t ms);
// The text safe on a terminal: control and non-ASCII bytes escaped, cut after maxChars.
std::string Printable(std::string_view text, size_t maxChars = 120);

enum class LineKind { Record, Skipped, Malformed };
struct LineResult {
    LineKind Kind = LineKind::Skipped;
    Record Rec;
    std::string Reason; // why a line is malformed
};
// Classifies one line of a data log (without its line end).
LineResult ParseLine(std::string_view line);

// The first few problems in full and the count of all; memory does not grow with the count.
class ProblemList {
public:
    void Add(std::string text);
    int64_t Count() const { return count_; }
    const std::vector<std::string>& Shown() const { return shown_; }
    // The shown lines, then "N <what> in total" when there is any.
    std::string Listing(std::string_view what) const;

private:
    std::vector<std::string> shown_;
    int64_t count_ = 0;
};

struct ParsedLogs {
    std::vector<Sample> Samples;
    ProblemList Malformed; // "file:line: reason: text"
    ProblemList Outliers;  // stamps more than a day from their neighbours in the file
    int64_t Files = 0;
    int64_t Lines = 0;
    int64_t SkippedLines = 0; // banners, headers, operator lines, blank lines
};

// Feeds the lines of one data log into ParsedLogs. A record whose stamp lies more than a day from
// its neighbours in the file is left out; deciding that needs up to two later records, so records
// reach the samples after a short delay, and Flush decides the rest as at the end of the file.
class FileParser {
public:
    FileParser(std::string name, ParsedLogs& into) : name_(std::move(name)), into_(&into) {}
    void Line(std::string_view line);
    // A line too long to be a record, given by its start.
    void Overlong(std::string_view start);
    void Flush();
    int64_t LineCount() const { return line_; }

private:
    struct Pending {
        Sample S;
        int64_t Line = 0;
    };
    void Decide(bool final);
    void AddMalformed(std::string_view reason, std::string_view text);
    std::string name_;
    ParsedLogs* into_;
    int64_t line_ = 0;
    std::optional<int64_t> keptMs_;
    std::array<Pending, 3> pending_{};
    size_t pendingCount_ = 0;
};

// Appends the records of one data log; throws ReportError when the file cannot be read.
void ReadLog(const std::filesystem::path& file, ParsedLogs& into);
ParsedLogs ReadLogs(const std::vector<std::filesystem::path>& files);

// Sorts by time and drops samples whose stamp and values repeat an earlier one; returns how many.
int64_t SortAndMerge(std::vector<Sample>& samples);

struct Gap {
    int64_t FromMs = 0; // last record before the gap
    int64_t ToMs = 0;   // first record after it
    int64_t Missing = 0;
};
struct GapSummary {
    double MedianIntervalMs = 0; // one swing period, to the console's 100 ms tick
    double MeanIntervalMs = 0;   // of the intervals that are no gap: the period more closely
    std::vector<Gap> Gaps;       // the longest ones when there are very many
    int64_t Count = 0;
    int64_t Missing = 0;
    Gap Longest;
    bool IsGap(int64_t intervalMs) const;
};
// Gaps are intervals of more than 1.5 median intervals; samples must be sorted.
GapSummary FindGaps(const std::vector<Sample>& samples);

// Sets Turns of sorted samples so that the angle runs on without jumps. Across a gap the turn that
// best matches the rate of the preceding window is taken, since a long gap can hide more than half
// a turn.
void UnwrapAngles(std::vector<Sample>& samples, const GapSummary& gaps, double windowHours);

// The console's running averages settle over the first tens of half swings after it starts: the
// fits leave out the first settleMinutes of the run and after every gap longer than ten minutes
// (the console may have been restarted there). Marks all when too few would remain; returns the
// number marked.
int64_t MarkSettled(std::vector<Sample>& samples, double settleMinutes);

// Airy's precession of an elliptical swing, deg/h, positive counter-clockwise: 3/8 w a b / L^2 with
// the semi-axes a (amplitude) and b (signed minor axis, positive when the bob runs
// counter-clockwise) in mm.
double AiryRate(double amplitudeMm, double minorMm, double lengthM, double periodS);
// Length of a simple pendulum with this full period.
double LengthFromPeriod(double periodS);

// Least-squares line y = Intercept + Rate * hours since OriginMs.
struct RateFit {
    int64_t OriginMs = 0;
    double Intercept = 0;
    double Rate = 0;       // deg/h
    double StdError = 0;   // deg/h, allowing for serially correlated residuals
    double NaiveError = 0; // deg/h, as if the residuals were independent
    int Blocks = 0;        // time blocks of the correlated error; 0 when too few points
    int64_t Count = 0;
    int64_t FromMs = 0;
    int64_t ToMs = 0;
    double At(int64_t timeMs) const;
};

// Line fits of y(t) with an honest error: residuals of the console's running averages are
// correlated over many records, so the error comes from sums over contiguous time blocks
// (cluster-robust), never below the independent-residual one. Two passes, no storage per point.
class LineFitter {
public:
    explicit LineFitter(int64_t originMs, int64_t spanMs, int64_t count);
    // Call Pass1 for every point, then Pass2 for every point in the same order.
    void Pass1(int64_t timeMs, double y);
    void Pass2(int64_t timeMs, double y);
    std::optional<RateFit> Result() const;

private:
    double X(int64_t t) const { return static_cast<double>(t - origin_) / MsPerHour; }
    int BlockOf(int64_t t) const;
    int64_t origin_, span_;
    int blocks_;
    int64_t n_ = 0, n2_ = 0;
    long double sx_ = 0, sy_ = 0;
    // after pass 1
    long double mx_ = 0, my_ = 0, sxx_ = 0, sxy_ = 0, syy_ = 0;
    std::vector<long double> blockSums_;
    int64_t first_ = 0, last_ = 0;
};

struct WindowRate {
    int64_t FromMs = 0; // window start
    int64_t ToMs = 0;   // FromMs plus the window length
    double Rate = 0;
    double Airy = 0;      // mean Airy rate over the window
    double Corrected = 0; // Rate minus Airy
    double StdError = 0;  // naive error times the run's factor for serial correlation
    int64_t Count = 0;
};

// Rate of the swing plane in the console's convention (ccw from east): the north turns clockwise.
double TheoreticalRate(double latitudeDeg);
std::string_view SenseText(double rate);

struct Latitude {
    double Degrees = 0;
    double Error = 0;
};
// The latitude whose theoretical rate is this one, or none when |rate| exceeds the Earth's.
std::optional<Latitude> ImpliedLatitude(double rate, double error);
// "52.001 ± 0.012 deg", the error to two significant digits.
std::string FormatLatitude(const Latitude& latitude);

struct AnalysisOptions {
    double WindowHours = 6.0;
    double SettleMinutes = 5.0;
    std::optional<double> LatitudeDeg;
    std::optional<double> LengthM;
};

struct Options {
    std::vector<std::filesystem::path> Files;
    AnalysisOptions Analysis;
    std::filesystem::path Png = "report.png";
    std::optional<std::filesystem::path> FollowDir;
    double EverySeconds = 300;
    bool Help = false;
    bool Version = false;
};
// Throws ReportError for an unknown option, a missing or bad value, or no file.
Options ParseArguments(const std::vector<std::string>& args);
std::string UsageText();

// A time series reduced to a few thousand buckets for drawing.
struct Bucket {
    int64_t FirstMs = 0;
    int64_t LastMs = 0;
    float Min = 0;
    float Max = 0;
    double Mean = 0;
    uint32_t Count = 0;
};
inline constexpr int ChartBuckets = 1200; // about one per pixel column of the chart

struct Report {
    AnalysisOptions Options;
    int64_t Files = 0;
    int64_t Lines = 0;
    int64_t SkippedLines = 0;
    int64_t Malformed = 0;
    int64_t Outliers = 0;
    int64_t Duplicates = 0;
    int64_t RecordCount = 0;
    int64_t AngleCount = 0;
    int64_t FittedPoints = 0;
    int64_t FromMs = 0;
    int64_t ToMs = 0;
    GapSummary Gaps;
    double PeriodS = 0; // mean record interval outside gaps: one record per full swing
    double LengthM = 0;
    double MeanAmplitudeMm = 0;
    double MeanMinorMm = 0; // of the minor axis the Airy rate takes
    double MeanShortMm = 0; // of the logged Short, for comparison
    RateFit Fit;            // measured
    RateFit Airy;           // slope of the accumulated Airy turning
    RateFit Corrected;      // measured angle minus the accumulated Airy turning
    std::vector<WindowRate> Windows;
    SuspensionFit Suspension;
    std::optional<double> Theory; // deg/h
    std::optional<double> Ratio;  // corrected / theory
    std::optional<Latitude> Implied;
    std::vector<Bucket> AngleSeries, MinorSeries, ARimSeries, TempSeries;
};
// Sorts, merges and unwraps the samples in place and measures the run; throws ReportError when
// there are too few records to fit.
Report AnalyseRun(ParsedLogs& logs, const AnalysisOptions& options);
// The table printed on stdout.
std::string FormatSummary(const Report& report);
// One line for a screen beside the pendulum.
std::string FormatOneLine(const Report& report);

} // namespace report
