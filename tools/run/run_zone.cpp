// Local time stamps to UTC: the zone's changes are read once from Qt's view of the system's
// time-zone database, then each stamp is placed by a binary search.
#include "run_zone.h"

#include "run_text.h"

#include <QDateTime>
#include <QTimeZone>

#include <fmt/format.h>

#include <algorithm>

namespace run {

namespace {

// The report's epoch, 2000-01-01 00:00:00 UTC, in Qt's milliseconds since 1970.
constexpr int64_t EpochMs = 946'684'800'000;

} // namespace

LocalClock::LocalClock(std::string name, int64_t firstOffsetMs, std::vector<Change> changes)
    : name_(std::move(name)), firstOffset_(firstOffsetMs), changes_(std::move(changes)) {}

LocalClock LocalClock::Load(const std::string& name) {
    const QTimeZone zone =
        name.empty() ? QTimeZone::systemTimeZone() : QTimeZone(QByteArray::fromStdString(name));
    if (!zone.isValid())
        throw Error(fmt::format("option --timezone: \"{}\" is no time zone of this system", name));
    std::string id = zone.id().toStdString();
    if (id.empty())
        id = "UTC";
    // The console's stamps hold two-digit years from 2000 on.
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(EpochMs - 86'400'000LL * 366, QTimeZone::utc());
    const QDateTime to = QDateTime(QDate(2101, 1, 1), QTime(0, 0), QTimeZone::utc());
    std::vector<Change> changes;
    int64_t previous = zone.offsetFromUtc(from) * 1000LL;
    const int64_t first = previous;
    for (const QTimeZone::OffsetData& t : zone.transitions(from, to)) {
        const int64_t offset = t.offsetFromUtc * 1000LL;
        if (offset != previous)
            changes.push_back({t.atUtc.toMSecsSinceEpoch() - EpochMs, previous, offset});
        previous = offset;
    }
    return LocalClock(std::move(id), first, std::move(changes));
}

int64_t LocalClock::ToUtc(int64_t local, std::optional<int64_t>& previousUtc) const {
    // The first change that the stamp lies before by either clock; only it can make the stamp
    // ambiguous or skipped (changes are months apart).
    const auto it = std::upper_bound(changes_.begin(), changes_.end(), local, [](int64_t l, const Change& c) {
        return l < c.AtMs + std::max(c.BeforeMs, c.AfterMs);
    });
    int64_t utc = 0;
    if (it == changes_.end()) {
        utc = local - (changes_.empty() ? firstOffset_ : changes_.back().AfterMs);
    } else {
        const bool before = local < it->AtMs + it->BeforeMs;
        const bool after = local >= it->AtMs + it->AfterMs;
        if (before && after) {
            // The repeated hour: the first pass unless that would go back past the file's last stamp.
            utc = local - it->BeforeMs;
            if (previousUtc && *previousUtc > utc)
                utc = local - it->AfterMs;
        } else if (after) {
            utc = local - it->AfterMs;
        } else {
            // Before the change, or in the hour an advancing clock skips: read by the old offset.
            utc = local - it->BeforeMs;
        }
    }
    previousUtc = utc;
    return utc;
}

int LocalClock::ChangesWithin(int64_t fromUtc, int64_t toUtc) const {
    const auto lo = std::lower_bound(changes_.begin(), changes_.end(), fromUtc,
                                     [](const Change& c, int64_t t) { return c.AtMs < t; });
    const auto hi = std::upper_bound(changes_.begin(), changes_.end(), toUtc,
                                     [](int64_t t, const Change& c) { return t < c.AtMs; });
    return static_cast<int>(std::max<std::ptrdiff_t>(0, hi - lo));
}

int64_t LocalClock::OffsetAt(int64_t utc) const {
    const auto it = std::upper_bound(changes_.begin(), changes_.end(), utc,
                                     [](int64_t t, const Change& c) { return t < c.AtMs; });
    return it == changes_.begin() ? firstOffset_ : std::prev(it)->AfterMs;
}

int64_t NowUtcMs() {
    return QDateTime::currentMSecsSinceEpoch() - EpochMs;
}

} // namespace run
