#pragma once
// The run measured: the precession rate fitted, the Airy turning of the ellipse taken off record by
// record, sliding-window rates, the suspension, and the theory or the implied latitude.
#include "report_budget.h"
#include "report_fit.h"
#include "report_series.h"
#include "report_suspension.h"
#include "report_wobble.h"
#include "run_session.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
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

struct AnalysisOptions {
    double WindowHours = 6.0;
    double SettleMinutes = 5.0;
    std::optional<double> LatitudeDeg;
    std::optional<double> LengthM;
    double AmplitudeErrorPct = 0;  // calibration of the logged amplitude, 1 sigma
    std::optional<double> Gravity; // local g for the length, m/s^2
    std::optional<double> DecayS;  // the free swing's amplitude e-folding time, s
    double DecayErrorS = 0;        // and how well it is known, 1 sigma, s
    bool QuadraticDrag = false;    // the bob's drag goes with the speed squared
};
// g from 9.78 at the equator to 9.83 at the poles: the error of the logs' 9.81 where g is not given.
inline constexpr double GravitySpread = 0.03;

// What the run's logs measure (not the controller's report datagram of the link layer).
struct RunReport {
    AnalysisOptions Options;
    int64_t Files = 0;
    int64_t Lines = 0;
    int64_t SkippedLines = 0;
    int64_t Malformed = 0;
    int64_t Outliers = 0;
    int64_t ClockFaultRuns = 0;               // runs of stamps from a wrong clock, left out
    int64_t ClockFaultRecords = 0;            // the records in them
    std::vector<std::string> WrongClockFiles; // logs a wrong clock stamped whole, left out
    int64_t WrongClockFileRecords = 0;        // the records kept of them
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
    WobbleFit Wobble; // of the Hall sensors' faults
    Budget Errors;    // of the corrected rate
    FinalRate Final;  // the run's answer: what every output states
};

// One measurement of the run: the series it measured (sharing its chunks with the next) and the report
// or why there is none. Shared read-only; the next one replaces it.
struct Measured {
    SeriesView Series;
    std::optional<RunReport> Rep;
    std::string Why;
};

// The run measured as it grows. Samples enter one at a time, the newest usually; the sums of the fits
// are kept per block of time (closed blocks are never read again, only merged), the Airy walk, the
// unwrapping and the suspension's windows go on from where they stood, so that a new record costs its
// own step and a merge of the blocks, not a pass over the run. A run measured at once and the same run
// fed record by record in any order give the same numbers.
class RunMeasure {
public:
    explicit RunMeasure(AnalysisOptions options);
    void Add(const Sample& s);
    // The measurement now, without the reading's counts (CountsInto); throws ReportError when there are
    // too few records to fit.
    RunReport Result();
    // The result with the reading's counts and zone, or why there is none; a session's measurement.
    using Snapshot = Measured;
    std::shared_ptr<const Measured> Measure(const ParsedLogs& reading);
    const Series& Samples() const { return series_; }
    int64_t BlockMs() const { return blockMs_; }

private:
    static constexpr size_t Latest = 61;
    // The Airy rate at each sample is K1 a b + K2 a^2 (the turning frame's share of the minor axis goes
    // with a): the walk integrates a b and a^2 over time, and the run's length, period and turn enter
    // only the result.
    struct AiryState {
        bool Started = false;
        std::array<double, Latest> Ring{}, Sorted{};
        size_t Count = 0, Slot = 0;
        double Sum = 0;
        double Minor = 0;      // of the latest records near their median, mm
        double AB = 0, AA = 0; // a b and a^2 at the current sample
        int64_t Ms = 0;
        double P = 0, Q = 0; // their integrals over hours since the first sample
    };
    // The fitted samples of one block of time: moments of (hours, angle, P, Q).
    struct Block {
        int64_t Index = 0;
        int64_t FirstMs = 0, LastMs = 0;
        Moments<4> M;
        double AB = 0, AA = 0;
    };
    struct Walk {
        size_t Next = 0;
        bool AllSettle = false;
        AiryState A;
        bool AnyFit = false;
        int64_t FirstFitMs = 0, LastFitMs = 0;
        double FirstFitDeg = 0, LastFitDeg = 0;
        Moments<4, long double> Closed; // the closed blocks merged
        double SumA = 0, SumB = 0, SumShort = 0;
        int64_t CountShort = 0;
        bool AnyBlock = false;
        Block Open;
    };
    // A sliding window's blocks merged, and its line (none: Count 0) with the slopes of the Airy
    // integrals.
    struct WindowSums {
        Moments<4> M;
        double AB = 0, AA = 0;
        int64_t FirstIn = 0, LastIn = 0;
        RateFit Fit;
        double SlopeP = 0, SlopeQ = 0;
    };
    struct Checkpoint {
        Walk W;
        size_t Blocks = 0;
    };
    void Restart();
    void Rewind(size_t from);
    void Advance(Walk& w, std::vector<Block>& closed, bool final, bool keep);
    void Push(AiryState& a, double b) const;
    double Filtered(AiryState& a, double b, double amplitude) const;
    int64_t BlockOf(int64_t ms) const;
    // The blocks lo..hi merged, by runs of SuperBlock where they are the run's closed blocks.
    Moments<4> Merged(const std::vector<Block>& blocks, size_t lo, size_t hi) const;
    // rateDegPerHour: the swing's turn, by which the logged angle's lag turns the axis.
    SuspensionFit Suspension(const Walk& w, double windowHours, double periodS, double rateDegPerHour);
    // The sensors' wobble with the Airy turn (airyAB per a b, airyAA per a^2, deg/h per mm^2) and the
    // suspension's fitted law taken off the angle.
    void FeedWobble(int64_t firstFitMs); // the walk's records not yet in wobble_
    WobbleFit Wobble(const Walk& w, const SuspensionFit& suspension, double periodS, double rateDegPerHour,
                     double airyAB, double airyAA, int errorBlocks);
    static constexpr size_t SuperBlock = 64;

    AnalysisOptions options_;
    int64_t blockMs_;
    Series series_;
    Walk walk_;
    std::vector<Block> blocks_;
    std::vector<Moments<4>> super_;       // blocks_ merged in runs of SuperBlock, closed ones only
    std::array<int64_t, 3> windowGrid_{}; // first block, stride and length of the windows kept
    std::vector<WindowSums> windows_;     // of closed blocks, from the first
    std::deque<Checkpoint> checkpoints_;
    // The suspension's windows, fed up to suspNext_, with where each began: the fit at the decay time
    // given and, when its error is given, at one error shorter and longer.
    std::vector<SuspensionFitter> suspension_;
    size_t suspNext_ = 0;
    int64_t suspOriginMs_ = 0;
    std::deque<std::pair<size_t, std::vector<SuspensionFitter::Mark>>> suspMarks_;
    // The minor axis the Airy walk took at each record it passed.
    std::vector<double> airyMinor_;
    // The sensors' wobble, fed up to wobbleNext_, with its sums every so many records to come back to.
    WobbleFitter wobble_;
    size_t wobbleNext_ = 0;
    int64_t wobbleOriginMs_ = 0;
    std::deque<std::pair<size_t, WobbleFitter::Mark>> wobbleMarks_;
};

// The report's session: the logs read in one zone, measured by one RunMeasure.
using Session = run::Session<RunMeasure>;

// The reading's counts and problems into a report, with the zone it read the stamps in.
void CountsInto(const ParsedLogs& logs, RunReport& r);
// Measures the samples read; throws ReportError when there are too few records to fit.
RunReport AnalyseRun(const ParsedLogs& logs, const AnalysisOptions& options);

} // namespace report
