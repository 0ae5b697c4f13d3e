#pragma once
// The logs' local time stamps turned into UTC through the system's time-zone database, the repeated
// hour of a clock change ordered by the files' order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace run {

// A zone's offsets over the years the console may log, looked up without the database per record.
class LocalClock {
public:
    struct Change {
        int64_t AtMs = 0;     // UTC, ms since 2000-01-01
        int64_t BeforeMs = 0; // offset from UTC before the change
        int64_t AfterMs = 0;  // and after it
    };
    // The zone by its IANA name ("Europe/Berlin"); empty: the machine's zone. Throws Error for
    // a name the system's database does not know.
    static LocalClock Load(const std::string& name);
    // A zone given by its changes and its offset before the first one (tests, UTC).
    LocalClock(std::string name, int64_t firstOffsetMs, std::vector<Change> changes);

    const std::string& Name() const { return name_; }
    // A local stamp as UTC. previousUtc is the last stamp converted from the same file: a stamp in
    // the repeated hour of an autumn change belongs to the second pass when the first pass would put
    // it before that stamp, as after the clock went back. Updates previousUtc.
    int64_t ToUtc(int64_t localMs, std::optional<int64_t>& previousUtc) const;
    // The clock changes within [fromUtc, toUtc].
    int ChangesWithin(int64_t fromUtcMs, int64_t toUtcMs) const;
    // The offset from UTC at a UTC time.
    int64_t OffsetAt(int64_t utcMs) const;

private:
    std::string name_;
    int64_t firstOffset_ = 0;
    std::vector<Change> changes_;
};

// This machine's clock now, UTC in ms since 2000-01-01.
int64_t NowUtcMs();

} // namespace run
