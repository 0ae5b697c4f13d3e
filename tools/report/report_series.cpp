// The run's samples as a series: merging, gaps, unwrapping and settling, step by step.
#include "report_series.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace report {

namespace {

constexpr uint8_t ValueFlags = Sample::HasAngle | Sample::HasShort | Sample::HasMinor;
constexpr int64_t RestartGapMs = 10 * 60000;

auto SampleKey(const Sample& s) {
    return std::tuple(s.TimeMs, s.Angle, s.Short, s.Minor, s.ARim, s.Temp, s.Flags & ValueFlags);
}

// A long interval's missing records: the periods it spans, less the one that the next record closes.
int64_t MissingIn(int64_t intervalMs, double medianMs) {
    const double periods = std::nearbyint(static_cast<double>(intervalMs) / medianMs);
    return std::max<int64_t>(1, static_cast<int64_t>(periods) - 1);
}

} // namespace

size_t SeriesView::LowerBound(int64_t timeMs) const {
    size_t lo = 0, hi = size_;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if ((*this)[mid].TimeMs < timeMs)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool GapSummary::IsGap(int64_t intervalMs) const {
    return MedianIntervalMs > 0 && static_cast<double>(intervalMs) > 1.5 * MedianIntervalMs;
}

Series::Series(double windowHours, double settleMinutes)
    : window_(windowHours * static_cast<double>(MsPerHour)),
      settle_(static_cast<int64_t>(settleMinutes * 60000.0)) {}

namespace {

// Chunks keep room for all their samples: the last one grows without moving what a snapshot reads.
std::shared_ptr<SeriesView::Chunk> NewChunk(const SeriesView::Chunk* from = nullptr) {
    auto chunk = std::make_shared<SeriesView::Chunk>();
    chunk->reserve(SeriesView::ChunkSize);
    if (from)
        chunk->assign(from->begin(), from->end());
    return chunk;
}

} // namespace

Sample& Series::Mutable(size_t i) {
    const size_t k = i >> SeriesView::ChunkBits;
    // Held by a snapshot besides the series' two handles: the snapshot keeps it, the series goes on
    // with a copy.
    if (own_[k].use_count() > 2) {
        own_[k] = NewChunk(own_[k].get());
        view_.chunks_[k] = own_[k];
    }
    return (*own_[k])[i & (SeriesView::ChunkSize - 1)];
}

void Series::Insert(size_t at, const Sample& s) {
    const size_t n = view_.size_;
    if (n % SeriesView::ChunkSize == 0) {
        own_.push_back(NewChunk());
        view_.chunks_.push_back(own_.back());
    }
    // A snapshot reads only the samples it counted: the last chunk grows in place.
    own_.back()->push_back(s);
    ++view_.size_;
    for (size_t i = n; i > at; --i)
        Mutable(i) = view_[i - 1];
    if (at < n)
        Mutable(at) = s;
}

void Series::Interval(int64_t fromMs, int64_t toMs, int64_t sign) {
    const int64_t d = toMs - fromMs;
    if ((intervals_[d] += sign) == 0)
        intervals_.erase(d);
    if (d > longFromMs_) {
        if (sign > 0)
            long_[fromMs] = toMs;
        else
            long_.erase(fromMs);
    }
}

std::optional<size_t> Series::Add(const Sample& s) {
    const size_t n = size();
    size_t at = n;
    if (n > 0 && SampleKey(s) <= SampleKey(view_[n - 1])) {
        size_t lo = 0, hi = n;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (SampleKey(view_[mid]) <= SampleKey(s))
                lo = mid + 1;
            else
                hi = mid;
        }
        at = lo;
    }
    if (at > 0 && SampleKey(view_[at - 1]) == SampleKey(s)) {
        ++duplicates_;
        if (s.Has(Sample::ScreenShot) && !view_[at - 1].Has(Sample::ScreenShot))
            Mutable(at - 1).Flags |= Sample::ScreenShot;
        return std::nullopt;
    }
    if (at > 0 && at < n)
        Interval(view_[at - 1].TimeMs, view_[at].TimeMs, -1);
    if (at > 0)
        Interval(view_[at - 1].TimeMs, s.TimeMs, +1);
    if (at < n)
        Interval(s.TimeMs, view_[at].TimeMs, +1);
    Sample fresh = s;
    fresh.Turns = 0;
    fresh.Flags &= static_cast<uint8_t>(~Sample::Settled);
    Insert(at, fresh);
    // Now and then the candidate gaps are narrowed to those near a gap by the median so far.
    if ((n & (n + 1)) == 0 || n % SeriesView::ChunkSize == 0) {
        const GapSummary g = Gaps();
        const auto from = static_cast<int64_t>(1.2 * g.MedianIntervalMs);
        if (from > longFromMs_) {
            longFromMs_ = from;
            std::erase_if(long_, [&](const auto& e) { return e.second - e.first <= from; });
        }
    }
    Derive(at);
    return at;
}

void Series::Derive(size_t from) {
    if (from < walk_.Next) {
        const size_t k = std::min(from >> SeriesView::ChunkBits, checkpoints_.size() - 1);
        walk_ = checkpoints_[k];
        checkpoints_.resize(k + 1);
    }
    Walk& w = walk_;
    for (; w.Next < size(); ++w.Next) {
        const size_t i = w.Next;
        if ((i & (SeriesView::ChunkSize - 1)) == 0 && checkpoints_.size() == i >> SeriesView::ChunkBits)
            checkpoints_.push_back(w);
        const Sample& x = view_[i];
        if (!x.Has(Sample::HasAngle))
            continue;
        int16_t turns = 0;
        bool settled = false;
        if (!w.AnyAngle) {
            w.AnyAngle = true;
            w.Sums.Origin = x.TimeMs;
            w.OriginY = x.Angle;
            w.SettledFrom = x.TimeMs + settle_;
        } else {
            const Sample& p = view_[w.Prev];
            const int64_t dt = x.TimeMs - p.TimeMs;
            for (; static_cast<double>(p.TimeMs - view_[w.Tail].TimeMs) > window_; ++w.Tail)
                if (view_[w.Tail].Has(Sample::HasAngle))
                    w.Sums.Remove(view_[w.Tail].TimeMs, view_[w.Tail].Degrees() - w.OriginY);
            // The turn nearest to what the window's rate predicts: a step beyond 180 degrees from it
            // crossed the boundary. Between neighbouring records the prediction is a small fraction of a
            // degree; across a long gap it is what tells the turns apart.
            double predicted = 0;
            if (const auto slope = w.Sums.Slope())
                predicted = *slope * static_cast<double>(dt) / MsPerHour;
            const double step = x.Angle - p.Angle;
            turns =
                static_cast<int16_t>(p.Turns - static_cast<int>(std::nearbyint((step - predicted) / 360.0)));
            if (dt > RestartGapMs)
                w.SettledFrom = x.TimeMs + settle_;
        }
        settled = x.TimeMs >= w.SettledFrom;
        const uint8_t flags =
            static_cast<uint8_t>((x.Flags & ~Sample::Settled) | (settled ? Sample::Settled : 0));
        if (x.Turns != turns || x.Flags != flags) {
            Sample& m = Mutable(i);
            m.Turns = turns;
            m.Flags = flags;
        }
        w.Sums.Add(x.TimeMs, view_[i].Degrees() - w.OriginY);
        w.Prev = i;
        ++w.Angles;
        w.Settled += settled;
    }
    settled_ = w.Settled;
    angles_ = w.Angles;
}

GapSummary Series::Gaps() const {
    GapSummary g;
    int64_t total = 0;
    for (const auto& [d, count] : intervals_)
        total += count;
    if (total == 0)
        return g;
    auto kth = [&](int64_t k) {
        int64_t seen = 0;
        for (const auto& [d, count] : intervals_)
            if ((seen += count) > k)
                return d;
        return intervals_.rbegin()->first;
    };
    g.MedianIntervalMs =
        total % 2 ? static_cast<double>(kth(total / 2))
                  : (static_cast<double>(kth(total / 2 - 1)) + static_cast<double>(kth(total / 2))) / 2;
    int64_t steady = 0, steadyMs = 0;
    for (const auto& [d, count] : intervals_)
        if (!g.IsGap(d)) {
            steady += count;
            steadyMs += d * count;
        }
    g.MeanIntervalMs = steady > 0 ? static_cast<double>(steadyMs) / static_cast<double>(steady) : 0;
    constexpr size_t MaxKept = 100'000;
    auto take = [&](int64_t fromMs, int64_t toMs) {
        const int64_t d = toMs - fromMs;
        if (!g.IsGap(d))
            return;
        const Gap gap{fromMs, toMs, MissingIn(d, g.MedianIntervalMs)};
        if (g.Gaps.size() < MaxKept)
            g.Gaps.push_back(gap);
        if (g.Count == 0 || d > g.Longest.ToMs - g.Longest.FromMs)
            g.Longest = gap;
        ++g.Count;
        g.Missing += gap.Missing;
    };
    if (1.5 * g.MedianIntervalMs >= static_cast<double>(longFromMs_)) {
        for (const auto& [fromMs, toMs] : long_)
            take(fromMs, toMs);
    } else { // the median fell below what the candidates were kept for: every interval
        for (size_t i = 1; i < size(); ++i)
            take(view_[i - 1].TimeMs, view_[i].TimeMs);
    }
    return g;
}

} // namespace report
