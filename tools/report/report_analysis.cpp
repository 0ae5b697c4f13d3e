// The run measured: fits of the angle, the Airy correction, windows, theory and the chart's series.
#include "report_analysis.h"

#include "util/physics.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

namespace report {

namespace {

// A record's minor axis: from its harmonics, else (older or damaged records) the logged Short.
std::optional<double> MinorOf(const Sample& x) {
    if (x.Has(Sample::HasMinor))
        return x.MinorMm();
    if (x.Has(Sample::HasShort))
        return x.Short;
    return std::nullopt;
}

// The Airy rate at each sample and its integral over time, walking the sorted samples in order.
// The minor axis is the mean of the latest records' values that lie near their median: whole degrees
// of phase put single records up to a/115 off, evenly about the true axis, while a period cut short
// (a gap, a restart) gives one far off; the true axis changes over hours. A record without a minor
// axis keeps the one before it. The hall's minor axis is widened to the turning plane's
// (physics::TurningFrameMinor_mm) at the run's turn.
class AiryWalker {
public:
    static constexpr size_t Latest = 61;

    AiryWalker(const std::vector<Sample>& s, double lengthM, double periodS, double turnDegPerHour)
        : s_(s), length_(lengthM), period_(periodS), turn_(turnDegPerHour) {
        for (const Sample& x : s)
            if (const auto b = MinorOf(x)) {
                Push(*b);
                minor_ = *b;
                break;
            }
        if (!s.empty())
            rate_ = RateAt(0);
    }
    // Moves to sample i (never backwards).
    void To(size_t i) {
        while (index_ < i) {
            ++index_;
            const double next = RateAt(index_);
            const double dtHours = static_cast<double>(s_[index_].TimeMs - s_[index_ - 1].TimeMs) / MsPerHour;
            turned_ += (rate_ + next) / 2 * dtHours;
            rate_ = next;
        }
    }
    double Rate() const { return rate_; }     // deg/h at the current sample
    double Turned() const { return turned_; } // deg since the first sample
    double Minor() const { return minor_; }   // mm at the current sample

private:
    // The latest values in arrival order and, the same, in sorted order: one insertion per record
    // instead of a sort.
    void Push(double b) {
        double* const first = sorted_.data();
        if (count_ == Latest) {
            const double old = ring_[next_];
            double* const at = std::lower_bound(first, first + count_, old);
            std::copy(at + 1, first + count_, at);
            --count_;
            sum_ -= old;
        }
        ring_[next_] = b;
        next_ = (next_ + 1) % Latest;
        double* const at = std::upper_bound(first, first + count_, b);
        std::copy_backward(at, first + count_, first + count_ + 1);
        *at = b;
        ++count_;
        sum_ += b;
        if (next_ == 0) // afresh once round, so that rounding cannot pile up over a long run
            sum_ = std::accumulate(first, first + count_, 0.0);
    }
    double RateAt(size_t i) {
        const Sample& x = s_[i];
        const auto b = MinorOf(x);
        if (i > 0 && b) {
            Push(*b);
            const double* const first = sorted_.data();
            // A whole degree of phase moves b by up to a/115: the band keeps every step of that rounding.
            const double median = sorted_[count_ / 2], band = std::max(1.0, x.ARim / 25.0);
            const double* const lo = std::lower_bound(first, first + count_, median - band);
            const double* const hi = std::upper_bound(lo, first + count_, median + band);
            // Most records leave nothing outside the band: the sum of all less the two (empty) tails.
            const double inside =
                sum_ - std::accumulate(first, lo, 0.0) - std::accumulate(hi, first + count_, 0.0);
            minor_ = inside / static_cast<double>(hi - lo);
        }
        return physics::AiryRate_degPerHour(
            x.ARim, minor_ + physics::TurningFrameMinor_mm(x.ARim, turn_, period_), length_, period_);
    }
    const std::vector<Sample>& s_;
    double length_, period_, turn_;
    size_t index_ = 0;
    double minor_ = 0, rate_ = 0, turned_ = 0;
    std::array<double, Latest> ring_{}, sorted_{};
    size_t count_ = 0, next_ = 0;
    double sum_ = 0;
};

bool Fitted(const Sample& s) {
    return s.Has(Sample::HasAngle) && s.Has(Sample::Settled);
}

} // namespace

std::string_view SenseText(double rate) {
    if (rate < 0)
        return "clockwise seen from above";
    if (rate > 0)
        return "counter-clockwise seen from above";
    return "no turning";
}

std::optional<Latitude> ImpliedLatitude(double rate, double error) {
    const double s = -rate / physics::EarthRate_degPerHour;
    if (!(std::abs(s) <= 1))
        return std::nullopt;
    auto deg = [](double x) { return std::asin(std::clamp(x, -1.0, 1.0)) * 180 / std::numbers::pi; };
    const double e = std::abs(error) / physics::EarthRate_degPerHour;
    return Latitude{deg(s), (deg(s + e) - deg(s - e)) / 2};
}

namespace {

// Buckets of equal time over the run, each with the range and mean of one value.
class Decimator {
public:
    Decimator(int64_t fromMs, int64_t toMs)
        : from_(fromMs), scale_(ChartBuckets / static_cast<double>(std::max<int64_t>(toMs - fromMs, 1))) {}
    void Add(std::vector<Bucket>& series, int64_t t, double v) const {
        if (series.empty())
            series.resize(ChartBuckets);
        const auto i = static_cast<size_t>(std::clamp<int64_t>(
            static_cast<int64_t>(static_cast<double>(t - from_) * scale_), 0, ChartBuckets - 1));
        Bucket& b = series[i];
        const auto f = static_cast<float>(v);
        if (b.Count == 0) {
            b.FirstMs = t;
            b.Min = b.Max = f;
        }
        b.LastMs = t;
        b.Min = std::min(b.Min, f);
        b.Max = std::max(b.Max, f);
        b.Mean += (v - b.Mean) / ++b.Count;
    }
    static void Compact(std::vector<Bucket>& series) {
        std::erase_if(series, [](const Bucket& b) { return b.Count == 0; });
    }

private:
    int64_t from_;
    double scale_;
};

} // namespace

RunReport AnalyseRun(ParsedLogs& logs, const AnalysisOptions& options) {
    RunReport r;
    r.Options = options;
    r.Files = logs.Files;
    r.Lines = logs.Lines;
    r.SkippedLines = logs.SkippedLines;
    r.Malformed = logs.Malformed.Count();
    r.Outliers = logs.Outliers.Count();
    r.ClockFaultRuns = logs.ClockFaults.Count();
    r.ClockFaultRecords = logs.ClockFaultRecords;
    std::vector<Sample>& s = logs.Samples;
    r.Duplicates = SortAndMerge(s);
    r.RecordCount = static_cast<int64_t>(s.size());
    if (s.size() < 3)
        throw ReportError(fmt::format("too few records to fit: {} data record{} (at least 3 needed)",
                                      s.size(), Plural(static_cast<int64_t>(s.size()))));
    r.FromMs = s.front().TimeMs;
    r.ToMs = s.back().TimeMs;
    r.Gaps = FindGaps(s);
    UnwrapAngles(s, r.Gaps, options.WindowHours);
    r.AngleCount = std::count_if(s.begin(), s.end(), [](const Sample& x) { return x.Has(Sample::HasAngle); });
    if (r.AngleCount < 3)
        throw ReportError(
            fmt::format("too few records to fit: {} of {} records have an angle (at least 3 needed)",
                        r.AngleCount, s.size()));
    r.FittedPoints = MarkSettled(s, options.SettleMinutes);

    // Stamps fall on the console's 100 ms ticks: the mean of the intervals without gaps gives the
    // period far closer than their median, and the Airy rate goes with its fifth power.
    r.PeriodS = r.Gaps.MeanIntervalMs / 1000;
    if (!(r.PeriodS > 0))
        throw ReportError(fmt::format("too few records to fit: the records span no time (all at {})",
                                      FormatTime(r.FromMs)));
    r.LengthM = options.LengthM
                    ? *options.LengthM
                    : physics::LengthFromPeriod_m(r.PeriodS, options.Gravity.value_or(physics::Gravity));

    // The measured angle, the accumulated Airy turning, and their difference, fitted alike.
    int64_t firstFit = 0, lastFit = 0;
    bool any = false;
    for (const Sample& x : s)
        if (Fitted(x)) {
            firstFit = any ? firstFit : x.TimeMs;
            lastFit = x.TimeMs;
            any = true;
        }
    // The run's turn from its ends: close enough for the frame's share of the minor axis.
    double turn = 0;
    if (lastFit > firstFit) {
        const auto first = std::find_if(s.begin(), s.end(), Fitted);
        const auto last = std::find_if(s.rbegin(), s.rend(), Fitted);
        turn = (last->Degrees() - first->Degrees()) / (static_cast<double>(lastFit - firstFit) / MsPerHour);
    }
    LineFitter measured(firstFit, lastFit - firstFit, r.FittedPoints),
        airy(firstFit, lastFit - firstFit, r.FittedPoints),
        corrected(firstFit, lastFit - firstFit, r.FittedPoints);
    double sumA = 0, sumB = 0, sumShort = 0;
    int64_t countShort = 0;
    for (int pass = 1; pass <= 2; ++pass) {
        AiryWalker walker(s, r.LengthM, r.PeriodS, turn);
        for (size_t i = 0; i < s.size(); ++i) {
            if (!Fitted(s[i]))
                continue;
            walker.To(i);
            const double y = s[i].Degrees(), a = walker.Turned();
            if (pass == 1) {
                measured.Pass1(s[i].TimeMs, y);
                airy.Pass1(s[i].TimeMs, a);
                corrected.Pass1(s[i].TimeMs, y - a);
                sumA += s[i].ARim;
                sumB += walker.Minor();
                if (s[i].Has(Sample::HasShort)) {
                    sumShort += s[i].Short;
                    ++countShort;
                }
            } else {
                measured.Pass2(s[i].TimeMs, y);
                airy.Pass2(s[i].TimeMs, a);
                corrected.Pass2(s[i].TimeMs, y - a);
            }
        }
    }
    const std::optional<RateFit> fit = measured.Result();
    if (!fit)
        throw ReportError(fmt::format("too few records to fit: the records span no time (all at {})",
                                      FormatTime(r.FromMs)));
    r.Fit = *fit;
    r.Airy = airy.Result().value_or(RateFit{});
    r.Corrected = corrected.Result().value_or(RateFit{});
    r.MeanAmplitudeMm = sumA / static_cast<double>(r.FittedPoints);
    r.MeanMinorMm = sumB / static_cast<double>(r.FittedPoints);
    r.MeanShortMm = countShort > 0 ? sumShort / static_cast<double>(countShort) : 0;

    // The suspension, from the harmonics' minor axis (Short is far off at some orientations) in windows
    // of about 15 degrees of the swing's turn.
    const double relaxHours = options.DecayS
                                  ? physics::MinorRelaxTime_s(*options.DecayS, options.QuadraticDrag) / 3600.0
                                  : std::numeric_limits<double>::infinity();
    SuspensionFitter suspension(
        r.PeriodS, std::clamp(15.0 / std::max(std::fabs(r.Fit.Rate), 1e-3), 0.05, 2.0), relaxHours);
    for (const Sample& x : s)
        if (Fitted(x) && x.Has(Sample::HasMinor))
            suspension.Add(static_cast<double>(x.TimeMs - firstFit) / MsPerHour, x.Degrees(), x.MinorMm(),
                           x.ARim);
    r.Suspension = suspension.Result();

    // Sliding windows on a grid of at most a few thousand starts.
    const double windowMs = options.WindowHours * static_cast<double>(MsPerHour);
    const auto windowLength = static_cast<int64_t>(std::nearbyint(windowMs));
    const double correlation = r.Fit.NaiveError > 0 ? r.Fit.StdError / r.Fit.NaiveError : 1.0;
    if (static_cast<double>(lastFit - firstFit) >= windowMs) {
        constexpr int64_t MaxWindows = 2000;
        const int64_t stride = std::max<int64_t>(1, (lastFit - firstFit - windowLength) / MaxWindows + 1);
        SlidingSums<long double> sums;
        sums.Origin = firstFit;
        AiryWalker head(s, r.LengthM, r.PeriodS, turn), tail(s, r.LengthM, r.PeriodS, turn);
        size_t lo = 0, hi = 0;
        int64_t lastIn = 0;
        for (int64_t from = firstFit; from + windowLength <= lastFit; from += stride) {
            for (; hi < s.size() && s[hi].TimeMs <= from + windowLength; ++hi)
                if (Fitted(s[hi])) {
                    head.To(hi);
                    sums.Add(s[hi].TimeMs, s[hi].Degrees(), s[hi].Degrees() - head.Turned(), head.Rate());
                    lastIn = s[hi].TimeMs;
                }
            for (; lo < hi && s[lo].TimeMs < from; ++lo)
                if (Fitted(s[lo])) {
                    tail.To(lo);
                    sums.Remove(s[lo].TimeMs, s[lo].Degrees(), s[lo].Degrees() - tail.Turned(), tail.Rate());
                }
            while (lo < hi && !Fitted(s[lo]))
                ++lo;
            if (lo >= hi || 2.0 * static_cast<double>(lastIn - s[lo].TimeMs) < windowMs)
                continue;
            const auto slope = sums.Slope(), slopeZ = sums.SlopeZ();
            if (!slope || !slopeZ)
                continue;
            WindowRate w;
            w.FromMs = from;
            w.ToMs = from + windowLength;
            w.Rate = *slope;
            w.Corrected = *slopeZ;
            w.Airy = static_cast<double>(sums.W / sums.N);
            w.StdError = sums.NaiveError() * correlation;
            w.Count = static_cast<int64_t>(std::llround(static_cast<double>(sums.N)));
            r.Windows.push_back(w);
        }
    }

    if (options.LatitudeDeg) {
        r.Theory = physics::FoucaultRate_degPerHour(*options.LatitudeDeg);
        if (*r.Theory != 0)
            r.Ratio = r.Corrected.Rate / *r.Theory;
    } else {
        r.Implied = ImpliedLatitude(r.Corrected.Rate, r.Corrected.StdError);
    }

    BudgetInputs budget;
    budget.Corrected = r.Corrected.Rate;
    budget.CorrectedStat = r.Corrected.StdError;
    budget.Airy = r.Airy.Rate;
    budget.AmplitudeErrorPct = options.AmplitudeErrorPct;
    budget.Gravity = options.Gravity.value_or(physics::Gravity);
    // Without a local g the logs' 9.81 may be off by the spread of g over the Earth's surface.
    budget.GravityError = options.LengthM || options.Gravity ? 0.0 : GravitySpread;
    budget.SuspensionLeft = r.Suspension.Significant() ? r.Suspension.LeftInRate : 0.0;
    budget.AmplitudeMm = r.MeanAmplitudeMm;
    budget.LengthM = r.LengthM;
    r.Errors = MakeBudget(budget);

    const Decimator d(r.FromMs, r.ToMs);
    for (const Sample& x : s) {
        if (x.Has(Sample::HasAngle))
            d.Add(r.AngleSeries, x.TimeMs, x.Degrees());
        if (const auto b = MinorOf(x))
            d.Add(r.MinorSeries, x.TimeMs, *b);
        d.Add(r.ARimSeries, x.TimeMs, x.ARim);
        d.Add(r.TempSeries, x.TimeMs, x.Temp * 0.1);
    }
    for (auto* series : {&r.AngleSeries, &r.MinorSeries, &r.ARimSeries, &r.TempSeries})
        Decimator::Compact(*series);
    return r;
}

} // namespace report
