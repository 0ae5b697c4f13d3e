#pragma once
// The run's samples as a series: sorted and merged, its gaps, the angle unwrapped into whole turns, and
// the settling of the console's averages left out.
#include "report_read.h"

#include <cstdint>
#include <vector>

namespace report {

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

} // namespace report
