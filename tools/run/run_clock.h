#pragma once
// Runs of records stamped by a wrong clock: a reset to a default date, a clock far in the future; and
// whole logs of one.
#include "run_log.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace run {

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

// Where a data log lies in time, and how much of the logs it holds.
struct LogPlace {
    int64_t FromMs = 0, ToMs = 0;
    uint64_t Bytes = 0;
};

// The logs a wrong clock stamped whole. In time order the logs fall into groups wherever one begins
// more than a year after all before it have ended; the run is the group holding the most bytes, and
// the logs of any smaller group lie apart from it. A console's log is placed by the minute its name
// gives (a clock reset to 2000 names its sets by that date too) and weighed by its size, both known
// before it is read, so each log is judged as it is read.
std::vector<bool> FindLogsApart(const std::vector<LogPlace>& logs);

// Whether a wrong clock stamped a log whole, once its first record is kept: the log lies apart (see
// FindLogsApart), or that record lies more than a day from the minute the log's name gives (the console
// names a set as it opens it, by the clock that stamps the records).
std::optional<WrongClockFile::Why> JudgeLog(std::optional<int64_t> namedMs, bool apart, int64_t firstKeptMs);

} // namespace run
