// Runs of records stamped by a wrong clock, found from the time order of a file's records.
#include "run_clock.h"

#include <algorithm>
#include <numeric>

namespace run {

namespace {

// Judges stamps by how they lie in time and only reports; removing samples is left to the callers.
// FindClockFaults cuts one stretch of samples into segments and returns index ranges.
// FindLogsApart weighs whole logs before they are read, and JudgeLog joins its verdict with the
// log's name once a first record is kept.
constexpr int64_t FarAhead = 365 * MsPerDay;

struct Segment {
    size_t Begin = 0, End = 0; // End exclusive
    int64_t First = 0, Last = 0;
    int64_t Count() const { return static_cast<int64_t>(End - Begin); }
};

} // namespace

std::vector<ClockRun> FindClockFaults(const Sample* s, size_t n, std::optional<int64_t> beforeMs,
                                      int64_t keptBefore) {
    std::vector<ClockRun> faults;
    if (n == 0)
        return faults;
    std::vector<Segment> segments;
    size_t begin = 0;
    // i runs up to n so that the last run is closed too; i == n is tested first, so s[n] is not
    // read.
    for (size_t i = 1; i <= n; ++i)
        if (i == n || s[i].TimeMs < s[i - 1].TimeMs || s[i].TimeMs - s[i - 1].TimeMs > MsPerDay) {
            segments.push_back({begin, i, s[begin].TimeMs, s[i - 1].TimeMs});
            begin = i;
        }
    if (segments.size() == 1 && !beforeMs)
        return faults;
    std::optional<int64_t> kept = beforeMs; // last stamp of the runs kept
    int64_t keptCount = keptBefore;
    for (size_t k = 0; k < segments.size(); ++k) {
        const Segment& g = segments[k];
        const Segment* next = k + 1 < segments.size() ? &segments[k + 1] : nullptr;
        bool fault = false;
        // Example: kept is day 10 at 00:00, this run covers 2 hours of day 0, the next starts on
        // day 10 at 03:00. Those 3 hours are within 24 + 2 and the run begins before kept, so it
        // is a fault if it holds fewer records than both sides together.
        if (kept && next) {
            // The runs either side follow on from each other; this one lies outside their span.
            const bool follows = next->First >= *kept && next->First - *kept <= MsPerDay + (g.Last - g.First);
            const bool outside = g.First < *kept || g.Last > next->First;
            fault = follows && outside && g.Count() < keptCount + next->Count();
        } else if (kept) {
            fault = g.Count() < keptCount && (*kept - g.First > MsPerDay || g.First - *kept > FarAhead);
        } else if (next) {
            // The first run: not when the run after the next one follows on from it (the next one
            // is the fault then).
            const Segment* after = k + 2 < segments.size() ? &segments[k + 2] : nullptr;
            const bool resumes = after && after->First >= g.Last &&
                                 after->First - g.Last <= MsPerDay + (next->Last - next->First);
            fault = !resumes && g.Count() < next->Count() &&
                    (g.Last - next->First > MsPerDay || next->First - g.Last > FarAhead);
        }
        if (fault) {
            faults.push_back({g.Begin, g.End - 1});
            continue;
        }
        // A faulty run skips this: it neither moves the reference stamp nor adds weight against
        // later runs.
        kept = g.Last;
        keptCount += g.Count();
    }
    return faults;
}

std::vector<bool> FindLogsApart(const std::vector<LogPlace>& logs) {
    std::vector<size_t> order(logs.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return logs[a].FromMs < logs[b].FromMs; });
    std::vector<size_t> group(logs.size());
    std::vector<uint64_t> bytes;
    int64_t end = 0;
    for (const size_t i : order) {
        // end has no meaning before the first group, so bytes.empty() is tested first.
        if (bytes.empty() || logs[i].FromMs - end > FarAhead) {
            bytes.push_back(0);
            end = logs[i].ToMs;
        }
        group[i] = bytes.size() - 1;
        bytes.back() += logs[i].Bytes;
        end = std::max(end, logs[i].ToMs);
    }
    std::vector<bool> apart(logs.size(), false);
    if (bytes.size() < 2)
        return apart;
    const uint64_t most = *std::max_element(bytes.begin(), bytes.end());
    // Groups that tie for the most bytes all stay: of 5, 5 and 2 MB only the last is apart.
    for (size_t i = 0; i < logs.size(); ++i)
        apart[i] = bytes[group[i]] < most;
    return apart;
}

std::optional<WrongClockFile::Why> JudgeLog(std::optional<int64_t> namedMs, bool apart, int64_t firstKeptMs) {
    // The name is tested first, so a log failing both tests is Misnamed. Exactly one day off still
    // passes.
    if (namedMs && (firstKeptMs < *namedMs - MsPerDay || firstKeptMs > *namedMs + MsPerDay))
        return WrongClockFile::Why::Misnamed;
    if (apart)
        return WrongClockFile::Why::Apart;
    return std::nullopt;
}

} // namespace run
