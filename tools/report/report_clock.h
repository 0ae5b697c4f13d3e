#pragma once
// Runs of records stamped by a wrong clock: a reset to a default date, a clock far in the future.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace report {

struct Sample;

// Indices First..Last (inclusive) of samples in file order.
struct ClockRun {
    size_t First = 0;
    size_t Last = 0;
};

// Splits samples in file order into runs at every step back in time or forward by more than a day,
// and finds the runs whose stamps a wrong clock wrote: a run that lies outside the span between the
// run before and the run after, where those two follow on from each other, and holds fewer records
// than they do; at either end of the samples, a run that lies more than a day before its neighbour
// (out of order) or more than a year after it. A step back within a day (summer time ending) is no
// fault. beforeMs and keptBefore: the last kept stamp before samples[0] and how many were kept.
std::vector<ClockRun> FindClockFaults(const Sample* samples, size_t count, std::optional<int64_t> beforeMs,
                                      int64_t keptBefore);

} // namespace report
