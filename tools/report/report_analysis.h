#pragma once
// The run measured: the precession rate fitted, the Airy turning of the ellipse taken off record by
// record, sliding-window rates, the theory or the implied latitude, and the series for the chart.
#include "report_budget.h"
#include "report_fit.h"
#include "report_series.h"
#include "report_suspension.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace report {

struct WindowRate {
    int64_t FromMs = 0; // window start
    int64_t ToMs = 0;   // FromMs plus the window length
    double Rate = 0;
    double Airy = 0;      // mean Airy rate over the window
    double Corrected = 0; // Rate minus Airy
    double StdError = 0;  // naive error times the run's factor for serial correlation
    int64_t Count = 0;
};

// "clockwise seen from above" for a negative rate, and so on.
std::string_view SenseText(double rate);

struct Latitude {
    double Degrees = 0;
    double Error = 0;
};
// The latitude whose theoretical rate is this one, or none when |rate| exceeds the Earth's.
std::optional<Latitude> ImpliedLatitude(double rate, double error);

struct AnalysisOptions {
    double WindowHours = 6.0;
    double SettleMinutes = 5.0;
    std::optional<double> LatitudeDeg;
    std::optional<double> LengthM;
    double AmplitudeErrorPct = 0;  // calibration of the logged amplitude, 1 sigma
    std::optional<double> Gravity; // local g for the length, m/s^2
    std::optional<double> DecayS;  // the free swing's amplitude e-folding time, s
    bool QuadraticDrag = false;    // the bob's drag goes with the speed squared
};
// g from 9.78 at the equator to 9.83 at the poles: the error of the logs' 9.81 where g is not given.
inline constexpr double GravitySpread = 0.03;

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

// What the run's logs measure (not the controller's report datagram of the link layer).
struct RunReport {
    AnalysisOptions Options;
    int64_t Files = 0;
    int64_t Lines = 0;
    int64_t SkippedLines = 0;
    int64_t Malformed = 0;
    int64_t Outliers = 0;
    int64_t ClockFaultRuns = 0;    // runs of stamps from a wrong clock, left out
    int64_t ClockFaultRecords = 0; // the records in them
    int64_t Duplicates = 0;
    int64_t RecordCount = 0;
    int64_t AngleCount = 0;
    int64_t FittedPoints = 0;
    int64_t FromMs = 0;
    int64_t ToMs = 0;
    GapSummary Gaps;
    std::string TimeZone; // the zone the stamps were read in (times are UTC); empty: read as UTC
    int ClockChanges = 0; // the zone's changes within the run
    double PeriodS = 0;   // mean record interval outside gaps: one record per full swing
    double LengthM = 0;
    double MeanAmplitudeMm = 0;
    double MeanMinorMm = 0; // of the minor axis the Airy rate takes
    double MeanShortMm = 0; // of the logged Short, for comparison
    RateFit Fit;            // measured
    RateFit Airy;           // slope of the accumulated Airy turning
    RateFit Corrected;      // measured angle minus the accumulated Airy turning
    std::vector<WindowRate> Windows;
    SuspensionFit Suspension;
    Budget Errors;                // of the corrected rate, and the latitude's
    std::optional<double> Theory; // deg/h
    std::optional<double> Ratio;  // corrected / theory
    std::optional<Latitude> Implied;
    std::vector<Bucket> AngleSeries, MinorSeries, ARimSeries, TempSeries;
};
// Sorts, merges and unwraps the samples in place and measures the run; throws ReportError when
// there are too few records to fit.
RunReport AnalyseRun(ParsedLogs& logs, const AnalysisOptions& options);

} // namespace report
