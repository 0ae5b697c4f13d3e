// The run's samples as a series: merging, gaps, unwrapping and settling.
#include "report_series.h"

#include "report_fit.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace report {

namespace {

auto SampleKey(const Sample& s) {
    return std::tie(s.TimeMs, s.Angle, s.Short, s.Minor, s.ARim, s.Temp);
}

constexpr uint8_t ValueFlags = Sample::HasAngle | Sample::HasShort | Sample::HasMinor;

bool SameRecord(const Sample& a, const Sample& b) {
    return SampleKey(a) == SampleKey(b) && (a.Flags & ValueFlags) == (b.Flags & ValueFlags);
}

} // namespace

int64_t SortAndMerge(std::vector<Sample>& samples) {
    auto less = [](const Sample& a, const Sample& b) {
        return std::tuple(SampleKey(a), a.Flags & ValueFlags) <
               std::tuple(SampleKey(b), b.Flags & ValueFlags);
    };
    // Logs given in order are sorted already; a sort in place needs no second copy.
    if (!std::is_sorted(samples.begin(), samples.end(), less))
        std::sort(samples.begin(), samples.end(), less);
    const size_t before = samples.size();
    size_t kept = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (kept > 0 && SameRecord(samples[kept - 1], samples[i])) {
            samples[kept - 1].Flags |= samples[i].Flags & Sample::ScreenShot;
            continue;
        }
        samples[kept++] = samples[i];
    }
    samples.resize(kept);
    return static_cast<int64_t>(before - kept);
}

bool GapSummary::IsGap(int64_t intervalMs) const {
    return MedianIntervalMs > 0 && static_cast<double>(intervalMs) > 1.5 * MedianIntervalMs;
}

GapSummary FindGaps(const std::vector<Sample>& samples) {
    GapSummary g;
    if (samples.size() < 2)
        return g;
    // The median interval from a histogram of milliseconds: no copy of the intervals.
    constexpr int64_t Bins = 1 << 20;
    std::vector<uint32_t> histogram(Bins, 0);
    std::vector<int64_t> longer;
    for (size_t i = 1; i < samples.size(); ++i) {
        const int64_t d = samples[i].TimeMs - samples[i - 1].TimeMs;
        if (d < Bins)
            ++histogram[static_cast<size_t>(d)];
        else
            longer.push_back(d);
    }
    std::sort(longer.begin(), longer.end());
    auto kth = [&](size_t k) -> int64_t {
        size_t seen = 0;
        for (int64_t d = 0; d < Bins; ++d) {
            seen += histogram[static_cast<size_t>(d)];
            if (seen > k)
                return d;
        }
        return longer[k - seen];
    };
    const size_t n = samples.size() - 1;
    g.MedianIntervalMs = n % 2 ? static_cast<double>(kth(n / 2))
                               : (static_cast<double>(kth(n / 2 - 1)) + static_cast<double>(kth(n / 2))) / 2;
    constexpr size_t MaxKept = 100'000;
    int64_t steady = 0, steadyMs = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const int64_t d = samples[i].TimeMs - samples[i - 1].TimeMs;
        if (!g.IsGap(d)) {
            ++steady;
            steadyMs += d;
            continue;
        }
        // Periods the interval spans, less the one that the next record closes.
        const double periods = std::nearbyint(static_cast<double>(d) / g.MedianIntervalMs);
        const int64_t missing = std::max<int64_t>(1, static_cast<int64_t>(periods) - 1);
        const Gap gap{samples[i - 1].TimeMs, samples[i].TimeMs, missing};
        if (g.Gaps.size() < MaxKept)
            g.Gaps.push_back(gap);
        if (g.Count == 0 || d > g.Longest.ToMs - g.Longest.FromMs)
            g.Longest = gap;
        ++g.Count;
        g.Missing += missing;
    }
    g.MeanIntervalMs = steady > 0 ? static_cast<double>(steadyMs) / static_cast<double>(steady) : 0;
    return g;
}

void UnwrapAngles(std::vector<Sample>& samples, const GapSummary& gaps, double windowHours) {
    const double window = windowHours * static_cast<double>(MsPerHour);
    SlidingSums<double> sums; // only for predicting a turn across a gap: double precision is plenty
    bool first = true;
    double originY = 0;
    size_t tail = 0, prev = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        Sample& s = samples[i];
        if (!s.Has(Sample::HasAngle))
            continue;
        if (first) {
            first = false;
            s.Turns = 0;
            sums.Origin = s.TimeMs;
            originY = s.Degrees();
        } else {
            const Sample& p = samples[prev];
            const int64_t dt = s.TimeMs - p.TimeMs;
            // Without a rate to go by, the nearest turn: a step beyond 180 degrees crossed the boundary.
            double predicted = 0;
            if (gaps.IsGap(dt)) {
                for (; static_cast<double>(p.TimeMs - samples[tail].TimeMs) > window; ++tail)
                    if (samples[tail].Has(Sample::HasAngle))
                        sums.Remove(samples[tail].TimeMs, samples[tail].Degrees() - originY);
                if (const auto slope = sums.Slope())
                    predicted = *slope * static_cast<double>(dt) / MsPerHour;
            }
            const double step = s.Angle - p.Angle;
            const double turns = std::nearbyint((step - predicted) / 360.0);
            s.Turns = static_cast<int16_t>(p.Turns - static_cast<int>(turns));
        }
        sums.Add(s.TimeMs, s.Degrees() - originY);
        prev = i;
    }
}

int64_t MarkSettled(std::vector<Sample>& samples, double settleMinutes) {
    const auto settle = static_cast<int64_t>(settleMinutes * 60000.0);
    constexpr int64_t restartGap = 10 * 60000;
    int64_t marked = 0, prevMs = 0, settledFrom = 0;
    bool first = true;
    for (Sample& s : samples) {
        s.Flags &= static_cast<uint8_t>(~Sample::Settled);
        if (!s.Has(Sample::HasAngle))
            continue;
        if (first || s.TimeMs - prevMs > restartGap)
            settledFrom = s.TimeMs + settle;
        first = false;
        prevMs = s.TimeMs;
        if (s.TimeMs >= settledFrom) {
            s.Flags |= Sample::Settled;
            ++marked;
        }
    }
    if (marked >= 3)
        return marked;
    marked = 0;
    for (Sample& s : samples)
        if (s.Has(Sample::HasAngle)) {
            s.Flags |= Sample::Settled;
            ++marked;
        }
    return marked;
}

} // namespace report
