#pragma once
// The run's samples as a series of its own: sorted by time and merged, its gaps, the angle unwrapped into
// whole turns, and the settling of the console's averages left out. Kept in append-only chunks that a
// snapshot shares; a new sample costs its own step, an older one the steps from its place on.
#include "report_fit.h"
#include "report_run.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace report {

// Whether the fits take a sample: it has an angle and is settled, or the run is too short to leave out
// its settling (allFitted).
inline bool FittedSample(const Sample& s, bool allFitted) {
    return s.Has(Sample::HasAngle) && (allFitted || s.Has(Sample::Settled));
}

// The series at one moment: shares the chunks with the series, which copies a chunk before changing it.
class SeriesView {
public:
    static constexpr size_t ChunkBits = 12, ChunkSize = size_t{1} << ChunkBits;
    using Chunk = std::vector<Sample>;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Sample& operator[](size_t i) const { return (*chunks_[i >> ChunkBits])[i & (ChunkSize - 1)]; }
    const Sample& front() const { return (*this)[0]; }
    const Sample& back() const { return (*this)[size_ - 1]; }
    // The first index whose time is at or after timeMs.
    size_t LowerBound(int64_t timeMs) const;
    // Whether the fits took this sample (see Series::Fitted).
    bool Fitted(const Sample& s) const { return FittedSample(s, allFitted_); }

    class Iterator {
    public:
        using value_type = Sample;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const SeriesView* v, size_t i) : v_(v), i_(i) {}
        const Sample& operator*() const { return (*v_)[i_]; }
        const Sample* operator->() const { return &(*v_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++i_;
            return old;
        }
        bool operator==(const Iterator& o) const { return i_ == o.i_; }

    private:
        const SeriesView* v_ = nullptr;
        size_t i_ = 0;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size_}; }

private:
    friend class Series;
    std::vector<std::shared_ptr<const Chunk>> chunks_;
    size_t size_ = 0;
    bool allFitted_ = true; // a run too short to leave out its settling
};

struct Gap {
    int64_t FromMs = 0; // last record before the gap
    int64_t ToMs = 0;   // first record after it
    int64_t Missing = 0;
};
struct GapSummary {
    double MedianIntervalMs = 0; // one swing period, to the console's 100 ms tick
    double MeanIntervalMs = 0;   // of the intervals that are no gap: the period more closely
    std::vector<Gap> Gaps;       // the first ones when there are very many
    int64_t Count = 0;
    int64_t Missing = 0;
    Gap Longest;
    // Intervals of more than 1.5 median intervals.
    bool IsGap(int64_t intervalMs) const;
};

// Samples of a record enter in any order (usually the newest last). Samples whose stamp and values repeat
// an earlier one are merged. Turns runs the angle on without jumps: across a long gap, which can hide
// more than half a turn, by the rate of the window before it. The fits leave out the first settleMinutes
// of the run and after every gap longer than ten minutes (the console may have been restarted there).
class Series {
public:
    Series(double windowHours, double settleMinutes);

    // Returns the first index whose sample or derived fields changed, or none for a repeat merged away.
    std::optional<size_t> Add(const Sample& s);

    size_t size() const { return view_.size_; }
    const Sample& operator[](size_t i) const { return view_[i]; }
    // Whether the fits take this sample: it has an angle and is settled; in a run too short to leave out
    // its settling (fewer than 3 settled), every sample with an angle.
    bool Fitted(const Sample& s) const { return FittedSample(s, settled_ < 3); }
    int64_t FittedCount() const { return settled_ < 3 ? angles_ : settled_; }
    int64_t Angles() const { return angles_; }
    int64_t Duplicates() const { return duplicates_; }
    GapSummary Gaps() const;
    // The series as it is now, sharing the chunks.
    SeriesView Snapshot() const {
        SeriesView v = view_;
        v.allFitted_ = settled_ < 3;
        return v;
    }

private:
    struct Walk {
        size_t Next = 0; // the first sample not yet derived
        bool AnyAngle = false;
        size_t Prev = 0, Tail = 0;
        double OriginY = 0;
        SlidingSums<double> Sums; // the window before the sample, for predicting a turn across a gap
        int64_t SettledFrom = 0;
        int64_t Settled = 0, Angles = 0;
    };
    Sample& Mutable(size_t i);
    void Insert(size_t at, const Sample& s);
    void Interval(int64_t fromMs, int64_t toMs, int64_t sign);
    void Derive(size_t from);
    double window_;
    int64_t settle_;
    SeriesView view_;
    std::vector<std::shared_ptr<SeriesView::Chunk>> own_; // the same chunks, writable
    int64_t duplicates_ = 0;
    int64_t settled_ = 0, angles_ = 0;
    Walk walk_;
    std::vector<Walk> checkpoints_;        // before each chunk's first sample
    std::map<int64_t, int64_t> intervals_; // interval length: count, for the median and the mean
    // Intervals longer than longFromMs_, by their start: every gap among them.
    std::map<int64_t, int64_t> long_;
    int64_t longFromMs_ = 0;
};

} // namespace report
