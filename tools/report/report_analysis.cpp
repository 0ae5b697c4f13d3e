// The run measured as it grows: the Airy walk, blocks of the fits' sums, windows, the suspension and the
// theory.
#include "report_analysis.h"

#include "util/averaging.h"
#include "util/physics.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

namespace report {

namespace {

constexpr size_t CheckpointsKept = 512; // blocks back that an older record is taken in from, not afresh
constexpr int64_t MaxWindows = 2000;
constexpr int BlocksPerWindow = 48;
constexpr int64_t MinBlockMs = 60'000, MaxBlockMs = 600'000;

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// The suspension's windows of about 15 degrees of the swing's turn, on steps of an eighth of an octave:
// a rate that wanders in its last digits keeps the windows, and the windows already closed.
double SuspensionWindowHours(double rate) {
    const double hours = std::clamp(15.0 / std::max(std::fabs(rate), 1e-3), 0.05, 2.0);
    return std::exp2(std::nearbyint(std::log2(hours) * 8) / 8);
}

} // namespace

RunMeasure::RunMeasure(AnalysisOptions options)
    : options_(std::move(options)),
      blockMs_(std::clamp<int64_t>(
          std::llround(options_.WindowHours * static_cast<double>(MsPerHour) / BlocksPerWindow), MinBlockMs,
          MaxBlockMs)),
      series_(options_.WindowHours, options_.SettleMinutes),
      wobble_(static_cast<double>(blockMs_) / MsPerHour) {}

int64_t RunMeasure::BlockOf(int64_t ms) const {
    return FloorDiv(ms, blockMs_);
}

void RunMeasure::Restart() {
    walk_ = {};
    blocks_.clear();
    super_.clear();
    windows_.clear();
    checkpoints_.clear();
    suspension_.clear();
    suspMarks_.clear();
    suspNext_ = 0;
    wobble_ = WobbleFitter(static_cast<double>(blockMs_) / MsPerHour);
    wobbleMarks_.clear();
    wobbleNext_ = 0;
}

void RunMeasure::Rewind(size_t from) {
    if (from < wobbleNext_) {
        while (!wobbleMarks_.empty() && wobbleMarks_.back().first > from)
            wobbleMarks_.pop_back();
        if (wobbleMarks_.empty()) {
            wobble_ = WobbleFitter(static_cast<double>(blockMs_) / MsPerHour);
            wobbleNext_ = 0;
        } else {
            wobble_.Restore(wobbleMarks_.back().second);
            wobbleNext_ = wobbleMarks_.back().first;
        }
    }
    if (from < suspNext_) {
        while (!suspMarks_.empty() && suspMarks_.back().first > from)
            suspMarks_.pop_back();
        if (!suspension_.empty() && !suspMarks_.empty()) {
            for (size_t i = 0; i < suspension_.size(); ++i)
                suspension_[i].Restore(suspMarks_.back().second[i]);
            suspNext_ = suspMarks_.back().first;
        } else {
            suspension_.clear();
            suspMarks_.clear();
            suspNext_ = 0;
        }
    }
    if (from >= walk_.Next)
        return;
    while (!checkpoints_.empty() && checkpoints_.back().W.Next > from)
        checkpoints_.pop_back();
    if (checkpoints_.empty()) {
        Restart();
        return;
    }
    walk_ = checkpoints_.back().W;
    blocks_.resize(checkpoints_.back().Blocks);
    super_.resize(blocks_.size() / SuperBlock);
    windows_.clear();
}

void RunMeasure::Add(const Sample& s) {
    const std::optional<size_t> changed = series_.Add(s);
    if (!changed)
        return;
    Rewind(*changed);
    // A run too short to leave out its settling fits every angle: when that changes, every sample does.
    if (walk_.AllSettle != (series_.FittedCount() == series_.Angles()) && walk_.Next > 0)
        Restart();
    Advance(walk_, blocks_, false, true);
    // Fed as the records come, so that a whole folder's reading overlaps it.
    if (walk_.AnyFit)
        FeedWobble(walk_.FirstFitMs);
}

// The latest minor axes in arrival order and, the same, in sorted order: one insertion per record
// instead of a sort.
void RunMeasure::Push(AiryState& a, double b) const {
    double* const first = a.Sorted.data();
    if (a.Count == Latest) {
        const double old = a.Ring[a.Slot];
        double* const at = std::lower_bound(first, first + a.Count, old);
        std::copy(at + 1, first + a.Count, at);
        --a.Count;
        a.Sum -= old;
    }
    a.Ring[a.Slot] = b;
    a.Slot = (a.Slot + 1) % Latest;
    double* const at = std::upper_bound(first, first + a.Count, b);
    std::copy_backward(at, first + a.Count, first + a.Count + 1);
    *at = b;
    ++a.Count;
    a.Sum += b;
    if (a.Slot == 0) // afresh once round, so that rounding cannot pile up over a long run
        a.Sum = std::accumulate(first, first + a.Count, 0.0);
}

// The minor axis is the mean of the latest records' values that lie near their median: whole degrees of
// phase put single records up to a/115 off, evenly about the true axis, while a period cut short (a gap,
// a restart) gives one far off; the true axis changes over hours.
double RunMeasure::Filtered(AiryState& a, double b, double amplitude) const {
    Push(a, b);
    const double* const first = a.Sorted.data();
    // A whole degree of phase moves b by up to a/115: the band keeps every step of that rounding.
    const double median = a.Sorted[a.Count / 2], band = std::max(1.0, amplitude / 25.0);
    const double* const lo = std::lower_bound(first, first + a.Count, median - band);
    const double* const hi = std::upper_bound(lo, first + a.Count, median + band);
    // Most records leave nothing outside the band: the sum of all less the two (empty) tails.
    const double inside = a.Sum - std::accumulate(first, lo, 0.0) - std::accumulate(hi, first + a.Count, 0.0);
    return inside / static_cast<double>(hi - lo);
}

// Walks the series from w.Next: the Airy integrals and the fitted samples' sums, block by block. A record
// without a minor axis keeps the one before it; those before the first one take the first. final: the
// series ends here (no minor axis to come: the walk goes on with none). keep: checkpoints for going back.
void RunMeasure::Advance(Walk& w, std::vector<Block>& closed, bool final, bool keep) {
    const size_t n = series_.size();
    if (w.Next == 0)
        w.AllSettle = series_.FittedCount() == series_.Angles();
    for (; w.Next < n; ++w.Next) {
        const size_t i = w.Next;
        const Sample& x = series_[i];
        if (!w.A.Started) {
            size_t k = i;
            while (k < n && !series_[k].MinorOrShortMm())
                ++k;
            if (k == n && !final)
                return;
            w.A.Started = true;
            if (k < n) {
                w.A.Minor = *series_[k].MinorOrShortMm();
                Push(w.A, w.A.Minor);
            }
        }
        const int64_t block = BlockOf(x.TimeMs);
        if (!w.AnyBlock || block != w.Open.Index) {
            if (w.Open.M.N > 0) {
                closed.push_back(w.Open);
                w.Closed.Merge(w.Open.M);
                if (keep && closed.size() % SuperBlock == 0)
                    super_.push_back(Merged(closed, closed.size() - SuperBlock, closed.size()));
            }
            w.Open = Block{};
            w.Open.Index = block;
            w.AnyBlock = true;
            if (keep) {
                checkpoints_.push_back({w, closed.size()});
                if (checkpoints_.size() > CheckpointsKept)
                    checkpoints_.pop_front();
            }
        }
        AiryState& a = w.A;
        if (const auto b = x.MinorOrShortMm(); i > 0 && b)
            a.Minor = Filtered(a, *b, x.ARim);
        if (keep) {
            if (airyMinor_.size() <= i)
                airyMinor_.resize(i + 1);
            airyMinor_[i] = a.Minor;
        }
        const double ab = x.ARim * a.Minor, aa = static_cast<double>(x.ARim) * x.ARim;
        if (i > 0) {
            const double hours = static_cast<double>(x.TimeMs - a.Ms) / MsPerHour;
            a.P += (a.AB + ab) / 2 * hours;
            a.Q += (a.AA + aa) / 2 * hours;
        }
        a.AB = ab;
        a.AA = aa;
        a.Ms = x.TimeMs;
        if (!(x.Has(Sample::HasAngle) && (w.AllSettle || x.Has(Sample::Settled))))
            continue;
        if (!w.AnyFit) {
            w.AnyFit = true;
            w.FirstFitMs = x.TimeMs;
            w.FirstFitDeg = x.Degrees();
        }
        w.LastFitMs = x.TimeMs;
        w.LastFitDeg = x.Degrees();
        const std::array<double, 4> v{static_cast<double>(x.TimeMs - w.FirstFitMs) / MsPerHour, x.Degrees(),
                                      a.P, a.Q};
        Block& o = w.Open;
        if (o.M.N == 0)
            o.FirstMs = x.TimeMs;
        o.LastMs = x.TimeMs;
        o.M.Add(v);
        o.AB += ab;
        o.AA += aa;
        w.SumA += x.ARim;
        w.SumB += a.Minor;
        if (x.Has(Sample::HasShort)) {
            w.SumShort += x.Short;
            ++w.CountShort;
        }
    }
}

Moments<4> RunMeasure::Merged(const std::vector<Block>& blocks, size_t lo, size_t hi) const {
    Moments<4> m;
    const bool runs = &blocks == &blocks_;
    for (size_t i = lo; i < hi;) {
        if (runs && i % SuperBlock == 0 && i + SuperBlock <= hi && i / SuperBlock < super_.size()) {
            m.Merge(super_[i / SuperBlock]);
            i += SuperBlock;
        } else {
            m.Merge(blocks[i++].M);
        }
    }
    return m;
}

SuspensionFit RunMeasure::Suspension(const Walk& w, double windowHours, double periodS,
                                     double rateDegPerHour) {
    if (suspension_.empty() || suspension_[0].WindowHours() != windowHours || suspOriginMs_ != w.FirstFitMs) {
        suspension_.clear();
        auto relax = [&](double decayS) {
            return physics::MinorRelaxTime_s(decayS, options_.QuadraticDrag) / 3600.0;
        };
        if (!options_.DecayS) {
            suspension_.emplace_back(windowHours);
        } else {
            suspension_.emplace_back(windowHours, relax(*options_.DecayS));
            if (options_.DecayErrorS > 0)
                for (const double k : {-1.0, 1.0})
                    suspension_.emplace_back(windowHours, relax(*options_.DecayS + k * options_.DecayErrorS));
        }
        suspOriginMs_ = w.FirstFitMs;
        suspMarks_.clear();
        suspNext_ = 0;
    }
    for (; suspNext_ < series_.size(); ++suspNext_) {
        const Sample& x = series_[suspNext_];
        if (!series_.Fitted(x) || !x.Has(Sample::HasMinor))
            continue;
        const double hours = static_cast<double>(x.TimeMs - w.FirstFitMs) / MsPerHour;
        // The fits share their windows: where one opens one, all do.
        std::vector<SuspensionFitter::Mark> marks;
        for (SuspensionFitter& f : suspension_)
            if (const auto mark = f.MarkBefore(hours))
                marks.push_back(*mark);
        if (marks.size() == suspension_.size()) {
            suspMarks_.emplace_back(suspNext_, std::move(marks));
            if (suspMarks_.size() > CheckpointsKept)
                suspMarks_.pop_front();
        }
        for (SuspensionFitter& f : suspension_)
            f.Add(hours, x.Degrees(), x.MinorMm(), x.ARim);
    }
    SuspensionFit f = suspension_[0].Result(periodS);
    if (suspension_.size() == 3 && f.Enough) {
        // The decay time known to one error: half the spread of the fits at its ends, beside the scatter.
        const SuspensionFit lo = suspension_[1].Result(periodS), hi = suspension_[2].Result(periodS);
        f.DTTDecayError = 0.5 * std::fabs(hi.DTT - lo.DTT);
        f.AxisDecayError = 0.5 * std::fabs(std::remainder(hi.AxisDeg - lo.AxisDeg, 180.0));
        f.LeftDecayError = 0.5 * std::fabs(hi.LeftInRate - lo.LeftInRate);
        f.DTTError = std::hypot(f.DTTError, f.DTTDecayError);
        f.AxisError = std::min(90.0, std::hypot(f.AxisError, f.AxisDecayError));
        f.LeftInRateError = std::hypot(f.LeftInRateError, f.LeftDecayError);
        f.RelaxErrorHours = 0.5 * (hi.RelaxHours - lo.RelaxHours);
    }
    // The law was fitted against the logged angle, which runs behind the swing by the console's running
    // average: the true axis is that much further on.
    if (f.Enough) {
        f.AxisDeg += AngleLagDeg(periodS, rateDegPerHour);
        f.AxisDeg -= 180.0 * std::floor(f.AxisDeg / 180.0);
    }
    return f;
}

void RunMeasure::FeedWobble(int64_t firstFitMs) {
    if (wobbleOriginMs_ != firstFitMs) {
        wobble_ = WobbleFitter(static_cast<double>(blockMs_) / MsPerHour);
        wobbleMarks_.clear();
        wobbleNext_ = 0;
        wobbleOriginMs_ = firstFitMs;
    }
    constexpr size_t MarkEvery = 256;
    // As far as the walk has gone, with the minor axis its Airy correction took: the same Airy turn comes
    // off, and the far end's lead is fitted against a b/a without the records' scatter (a regressor's
    // noise draws its coefficient towards none).
    for (; wobbleNext_ < std::min(walk_.Next, airyMinor_.size()); ++wobbleNext_) {
        const Sample& x = series_[wobbleNext_];
        if (!series_.Fitted(x) || !x.Has(Sample::HasAngle))
            continue;
        if (wobble_.Count() % MarkEvery == 0) {
            wobbleMarks_.emplace_back(wobbleNext_, wobble_.State());
            if (wobbleMarks_.size() > CheckpointsKept)
                wobbleMarks_.pop_front();
        }
        wobble_.Add(static_cast<double>(x.TimeMs - firstFitMs) / MsPerHour, x.Degrees(),
                    airyMinor_[wobbleNext_], x.ARim);
    }
}

WobbleFit RunMeasure::Wobble(const Walk& w, const SuspensionFit& suspension, double periodS,
                             double rateDegPerHour, double airyAB, double airyAA, int errorBlocks) {
    FeedWobble(w.FirstFitMs);
    WobbleFitter::Turns turns;
    turns.AiryAB = airyAB;
    turns.AiryAA = airyAA;
    // The own turn of the suspension's law, in the frame of the logged angle (its axis less the lag).
    if (suspension.Significant())
        turns.SetOwn(suspension.DTT, suspension.AxisDeg - AngleLagDeg(periodS, rateDegPerHour), periodS);
    WobbleFit f = wobble_.Result(turns, errorBlocks);
    f.SuspensionToo = suspension.Significant();
    return f;
}

RunReport RunMeasure::Result() {
    RunReport r;
    r.Options = options_;
    const Series& s = series_;
    r.Duplicates = s.Duplicates();
    r.RecordCount = static_cast<int64_t>(s.size());
    if (s.size() < 3)
        throw ReportError(fmt::format("too few records to fit: {} data record{} (at least 3 needed)",
                                      s.size(), Plural(static_cast<int64_t>(s.size()))));
    r.FromMs = s[0].TimeMs;
    r.ToMs = s[s.size() - 1].TimeMs;
    r.Gaps = s.Gaps();
    r.AngleCount = s.Angles();
    if (r.AngleCount < 3)
        throw ReportError(
            fmt::format("too few records to fit: {} of {} records have an angle (at least 3 needed)",
                        r.AngleCount, s.size()));
    r.FittedPoints = s.FittedCount();

    // The walk stops before the first record while no record has a minor axis: it ends here without one.
    const Walk* walk = &walk_;
    const std::vector<Block>* closed = &blocks_;
    Walk ended;
    std::vector<Block> endedBlocks;
    if (walk_.Next < s.size()) {
        ended = walk_;
        endedBlocks = blocks_;
        Advance(ended, endedBlocks, true, false);
        walk = &ended;
        closed = &endedBlocks;
    }
    const Walk& w = *walk;

    // Stamps fall on the console's 100 ms ticks: the mean of the intervals without gaps gives the
    // period far closer than their median, and the Airy rate goes with its fifth power.
    r.PeriodS = r.Gaps.MeanIntervalMs / 1000;
    if (!(r.PeriodS > 0))
        throw ReportError(fmt::format("too few records to fit: the records span no time (all at {})",
                                      FormatTime(r.FromMs)));
    r.LengthM = options_.LengthM
                    ? *options_.LengthM
                    : physics::LengthFromPeriod_m(r.PeriodS, options_.Gravity.value_or(physics::Gravity));

    // The run's turn from its ends: close enough for the turning frame's share of the minor axis, which
    // widens the hall's minor axis to the turning plane's.
    const double spanHours = static_cast<double>(w.LastFitMs - w.FirstFitMs) / MsPerHour;
    const double turn = spanHours > 0 ? (w.LastFitDeg - w.FirstFitDeg) / spanHours : 0.0;
    const double k1 = physics::AiryRate_degPerHour(1.0, 1.0, r.LengthM, r.PeriodS);
    const double k2 = k1 * physics::TurningFrameMinor_mm(1.0, turn, r.PeriodS);
    const std::array<double, 4> measuredY{0, 1, 0, 0}, airyY{0, 0, k1, k2}, correctedY{0, 1, -k1, -k2};

    // The blocks of the error: each block of time goes whole to the one its mean time falls in, so that
    // each is a range of blocks.
    const std::vector<Block>& blocks = *closed;
    const size_t count = blocks.size() + (w.Open.M.N > 0 ? 1 : 0);
    auto blockAt = [&](size_t i) -> const Block& { return i < blocks.size() ? blocks[i] : w.Open; };
    auto merged = [&](size_t lo, size_t hi) {
        Moments<4> m = Merged(blocks, lo, std::min(hi, blocks.size()));
        if (hi > blocks.size())
            m.Merge(w.Open.M);
        return m;
    };
    const auto k = static_cast<int64_t>(ErrorBlocks(r.FittedPoints));
    const int64_t spanMs = std::max<int64_t>(w.LastFitMs - w.FirstFitMs, 1);
    auto errorBlockOf = [&](const Block& b) {
        return std::clamp<int64_t>(static_cast<int64_t>(b.M.Mean[0] * MsPerHour) * k / (spanMs + 1), 0,
                                   k - 1);
    };
    std::vector<Moments<4>> errorBlocks;
    for (int64_t e = 0, lo = 0; e < k; ++e) {
        int64_t hi = lo;
        for (int64_t step = static_cast<int64_t>(count); step > 0; step /= 2)
            while (hi + step <= static_cast<int64_t>(count) &&
                   errorBlockOf(blockAt(static_cast<size_t>(hi + step - 1))) <= e)
                hi += step;
        errorBlocks.push_back(merged(static_cast<size_t>(lo), static_cast<size_t>(hi)));
        lo = hi;
    }
    Moments<4, long double> run = w.Closed;
    run.Merge(w.Open.M);
    auto fit = [&](const std::array<double, 4>& y) {
        std::vector<LineMoments> lines;
        for (const Moments<4>& b : errorBlocks)
            lines.push_back(b.Line<long double>(y));
        return FitLine(run.Line(y), lines, w.FirstFitMs, w.FirstFitMs, w.LastFitMs);
    };
    const std::optional<RateFit> measured = fit(measuredY);
    if (!measured)
        throw ReportError(fmt::format("too few records to fit: the records span no time (all at {})",
                                      FormatTime(r.FromMs)));
    r.Fit = *measured;
    r.Airy = fit(airyY).value_or(RateFit{});
    r.Corrected = fit(correctedY).value_or(RateFit{});
    const auto fitted = static_cast<double>(r.FittedPoints);
    r.MeanAmplitudeMm = w.SumA / fitted;
    r.MeanMinorMm = w.SumB / fitted;
    r.MeanShortMm = w.CountShort > 0 ? w.SumShort / static_cast<double>(w.CountShort) : 0;

    // The suspension, from the harmonics' minor axis (Short is far off at some orientations).
    r.Suspension = Suspension(w, SuspensionWindowHours(r.Fit.Rate), r.PeriodS, r.Fit.Rate);

    r.Wobble = Wobble(w, r.Suspension, r.PeriodS, r.Fit.Rate, k1, k2, static_cast<int>(k));

    // Sliding windows of whole blocks, on a grid of at most a few thousand starts.
    const double windowMs = options_.WindowHours * static_cast<double>(MsPerHour);
    const int64_t length = std::max<int64_t>(1, std::llround(windowMs / static_cast<double>(blockMs_)));
    const double correlation = r.Fit.NaiveError > 0 ? r.Fit.StdError / r.Fit.NaiveError : 1.0;
    if (static_cast<double>(w.LastFitMs - w.FirstFitMs) >= windowMs) {
        const int64_t first = BlockOf(w.FirstFitMs), last = BlockOf(w.LastFitMs);
        const int64_t starts = std::max<int64_t>(1, last - first + 2 - length);
        const int64_t stride = (starts - 1) / MaxWindows + 1;
        // Windows of closed blocks are kept from one result to the next while their grid stays.
        const bool cached = closed == &blocks_;
        if (!cached || windowGrid_ != std::array<int64_t, 3>{first, stride, length}) {
            windows_.clear();
            windowGrid_ = {first, stride, length};
        }
        size_t lo = 0;
        for (int64_t from = first, j = 0; from + length - 1 <= last; from += stride, ++j) {
            WindowSums fresh;
            const WindowSums* sums = cached && static_cast<size_t>(j) < windows_.size()
                                         ? &windows_[static_cast<size_t>(j)]
                                         : nullptr;
            if (!sums) {
                while (lo < count && blockAt(lo).Index < from)
                    ++lo;
                size_t hi = lo;
                while (hi < count && blockAt(hi).Index < from + length)
                    ++hi;
                fresh.M = merged(lo, hi);
                for (size_t i = lo; i < hi; ++i) {
                    fresh.AB += blockAt(i).AB;
                    fresh.AA += blockAt(i).AA;
                }
                if (hi > lo) {
                    fresh.FirstIn = blockAt(lo).FirstMs;
                    fresh.LastIn = blockAt(hi - 1).LastMs;
                }
                // The angle's line, and the slopes of the Airy integrals that the corrected one takes off
                // it at the run's coefficients.
                if (const auto y = FitLine(fresh.M.Line<long double>(measuredY), {}, 0, 0, 0)) {
                    fresh.Fit = *y;
                    fresh.SlopeP = FitLine(fresh.M.Line<long double>({0, 0, 1, 0}), {}, 0, 0, 0)->Rate;
                    fresh.SlopeQ = FitLine(fresh.M.Line<long double>({0, 0, 0, 1}), {}, 0, 0, 0)->Rate;
                }
                sums = &fresh;
                if (cached && static_cast<size_t>(j) == windows_.size() && from + length <= w.Open.Index)
                    windows_.push_back(fresh);
            }
            if (sums->Fit.Count == 0 || 2.0 * static_cast<double>(sums->LastIn - sums->FirstIn) < windowMs)
                continue;
            WindowRate wr;
            wr.FromMs = from * blockMs_;
            wr.ToMs = (from + length) * blockMs_;
            wr.Rate = sums->Fit.Rate;
            wr.Corrected = sums->Fit.Rate - k1 * sums->SlopeP - k2 * sums->SlopeQ;
            wr.Airy = (k1 * sums->AB + k2 * sums->AA) / static_cast<double>(sums->Fit.Count);
            wr.StdError = sums->Fit.NaiveError * correlation;
            wr.Count = sums->Fit.Count;
            r.Windows.push_back(wr);
        }
    }

    BudgetInputs budget;
    budget.Corrected = r.Corrected.Rate;
    // With the sensors' wobble fitted, the line's error comes from residuals that no longer hold it.
    budget.CorrectedStat = r.Wobble.Significant() ? r.Wobble.LineError : r.Corrected.StdError;
    budget.Airy = r.Airy.Rate;
    budget.AmplitudeErrorPct = options_.AmplitudeErrorPct;
    budget.Gravity = options_.Gravity.value_or(physics::Gravity);
    // Without a local g the logs' 9.81 may be off by the spread of g over the Earth's surface.
    budget.GravityError = options_.LengthM || options_.Gravity ? 0.0 : GravitySpread;
    budget.SuspensionLeft = r.Suspension.Significant() ? r.Suspension.LeftInRate : 0.0;
    budget.SuspensionLeftError = r.Suspension.Significant() ? r.Suspension.LeftInRateError : 0.0;
    budget.SensorsShare = r.Wobble.Significant() ? r.Wobble.RateShare : 0.0;
    budget.SensorsShareError = r.Wobble.Significant() ? r.Wobble.RateShareError : 0.0;
    budget.AmplitudeMm = r.MeanAmplitudeMm;
    budget.AiryPerMinorMm = k1 * r.MeanAmplitudeMm;
    budget.PeriodS = r.PeriodS;
    budget.MinorRatioSlope = wobble_.MinorRatioSlope();
    budget.TurnDeg = r.Wobble.TurnDeg;
    budget.FarEndFitted = r.Wobble.Enough;
    budget.FarEndShare = r.Wobble.LeadShare;
    budget.FarEndShareError = r.Wobble.LeadShareError;
    for (const SuspensionWindow& w : r.Suspension.Points)
        budget.MaxMinorRatio = std::max(budget.MaxMinorRatio, std::fabs(w.B) / w.A);
    r.Errors = MakeBudget(budget);
    r.Final = Conclude(r.Errors, options_.LatitudeDeg);
    return r;
}

std::shared_ptr<const Measured> RunMeasure::Measure(const ParsedLogs& reading) {
    auto m = std::make_shared<Measured>();
    try {
        m->Rep = Result();
        CountsInto(reading, *m->Rep);
    } catch (const ReportError& e) {
        m->Why = e.what();
    }
    m->Series = series_.Snapshot();
    return m;
}

void CountsInto(const ParsedLogs& logs, RunReport& r) {
    if (logs.Clock) {
        r.TimeZone = logs.Clock->Name();
        r.ClockChanges = logs.Clock->ChangesWithin(r.FromMs, r.ToMs);
    }
    r.Files = logs.Files;
    r.Lines = logs.Lines;
    r.SkippedLines = logs.SkippedLines;
    r.Malformed = logs.Malformed.Count();
    r.Outliers = logs.Outliers.Count();
    r.ClockFaultRuns = logs.ClockFaults.Count();
    r.ClockFaultRecords = logs.ClockFaultRecords;
    r.WrongClockFiles.clear();
    r.WrongClockFileRecords = 0;
    for (const WrongClockFile& f : logs.WrongClockFiles) {
        r.WrongClockFiles.push_back(f.Name);
        r.WrongClockFileRecords += f.Kept.Count;
    }
}

RunReport AnalyseRun(const ParsedLogs& logs, const AnalysisOptions& options) {
    RunMeasure m(options);
    for (const Sample& x : logs.Samples)
        m.Add(x);
    RunReport r = m.Result();
    CountsInto(logs, r);
    return r;
}

} // namespace report
