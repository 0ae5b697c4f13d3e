#pragma once
// One session of the run: its logs read in one time zone (a folder followed as it grows, or files read
// at once), the reading's counts, and one measurement that every record's sample joins. The report, its
// follow mode and the web server each hold one; nothing else glues reading to measuring.
#include "run_follower.h"
#include "run_log.h"
#include "run_zone.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace run {

// M measures: Add(const Sample&) takes a record's sample (in any order), Measure(const ParsedLogs&) gives
// a std::shared_ptr<const M::Snapshot> of the measurement now with the reading's counts.
template <class M> class Session {
public:
    using Snapshot = typename M::Snapshot;

    // zone: an IANA name, empty for the machine's; throws Error for a name the system does not know.
    // The measurement is made from args.
    template <class... Args>
    explicit Session(const std::string& zone, Args&&... args)
        : clock_(LocalClock::Load(zone)), measure_(std::forward<Args>(args)...) {
        counts_.Clock = &clock_;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const LocalClock& Clock() const { return clock_; }

    // Follows a folder from now on (once).
    void Follow(std::filesystem::path dir, Handlers handlers = {}) {
        follower_.emplace(std::move(dir), std::move(handlers));
        follower_->Logs().Clock = &clock_;
    }
    // The follower's poll (see Follower::Poll); what it read is handed to the next measurement once a
    // pass through the folder is whole.
    int64_t Poll(std::optional<int64_t> sliceMs = std::nullopt) {
        const int64_t lines = follower_->Poll(sliceMs);
        if (!Reading()) {
            ParsedLogs& logs = follower_->Logs();
            std::lock_guard lock(handoff_);
            if (pending_.empty())
                pending_.swap(logs.Samples); // the first reading's millions, without a copy
            else
                pending_.insert(pending_.end(), logs.Samples.begin(), logs.Samples.end());
            logs.Samples.clear();
            counts_ = CountsOf(logs);
        }
        return lines;
    }
    // A pass through the folder is under way (the first reading, a huge log added).
    bool Reading() const { return follower_ && (!follower_->CaughtUp() || follower_->Pending()); }
    Follower& Followed() { return *follower_; }
    const Follower& Followed() const { return *follower_; }

    // Reads whole files in order, each measured while the next is read; returns the reading's counts.
    // Throws Error for a file that cannot be read.
    const ParsedLogs& Read(const std::vector<std::filesystem::path>& files) {
        std::lock_guard one(measuring_);
        ParsedLogs counts = ReadLogsInto(files, &clock_, [&](const std::vector<Sample>& samples) {
            for (const Sample& s : samples)
                measure_.Add(s);
        });
        std::lock_guard lock(handoff_);
        counts_ = std::move(counts);
        counts_.Clock = &clock_;
        return counts_;
    }

    // The measurement now, with what was read since the last one. May run on another thread than Poll.
    std::shared_ptr<const Snapshot> Measure() {
        std::lock_guard one(measuring_);
        std::vector<Sample> taken;
        ParsedLogs counts;
        {
            std::lock_guard lock(handoff_);
            taken.swap(pending_);
            counts = counts_;
            inMeasure_ = taken.size();
        }
        for (const Sample& s : taken)
            measure_.Add(s);
        taken = {};
        auto snapshot = measure_.Measure(counts);
        inMeasure_ = 0;
        return snapshot;
    }
    // Samples read that no measurement has shown yet (held by the follower, waiting, or being taken in).
    // On the thread that polls.
    size_t Unmeasured() const {
        std::lock_guard lock(handoff_);
        return pending_.size() + inMeasure_ + (follower_ ? follower_->Logs().Samples.size() : 0);
    }

private:
    LocalClock clock_;
    std::optional<Follower> follower_;
    mutable std::mutex handoff_; // pending_ and counts_, between the reader and the measurer
    std::vector<Sample> pending_;
    ParsedLogs counts_;
    std::atomic<size_t> inMeasure_{0};
    std::mutex measuring_; // one measurement at a time
    M measure_;
};

} // namespace run
