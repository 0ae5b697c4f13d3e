#pragma once
// The one place where pendulum-web reaches the run model and the report's measurement: following the
// console's folder (data and event logs) and measuring the run.
#include "report_analysis.h"
#include "report_text.h"
#include "run_follower.h"
#include "run_log.h"
#include "stamp_time.h"
#include "util/physics.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace web {

// What the rest of the server uses of the report, named here only.
using physics::MinorFromHarmonics_mm;
using report::AnalysisOptions;
using report::Column;
using report::CountsInto;
using report::ImpliedLatitude;
using report::Latitude;
using report::ParsedLogs;
using report::RateFit;
using report::Record;
using report::ReportError;
using report::RunReport;
using report::Sample;
using report::SeriesView;
using report::WindowRate;
inline double TheoreticalRate(double latitudeDeg) {
    return physics::FoucaultRate_degPerHour(latitudeDeg);
}

// Wall-clock time now in the form of the records' stamps (local time, ms since 2000-01-01).
inline int64_t NowMs() {
    return stamps::LocalNowMs();
}
// "2025-02-03T07:04:09" for a stamp time; ParseIso reads that form (seconds and "T" optional).
using stamps::IsoTime;
using stamps::ParseIso;

// Follows the console's folder through the run model's follower, never writing to it: records and
// event facts go to the handlers as they are read, the samples wait for the next measurement.
class Source {
public:
    struct Handlers {
        std::function<void(const Record&, bool news)> OnRecord; // news: read after the first reading
        std::function<void(const run::Event&, bool news)> OnEvent;
    };
    Source(std::filesystem::path dir, report::AnalysisOptions options, Handlers handlers);
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Reads the whole lines added since the last poll; returns how many. The first reading of the
    // folder goes a slice at a time, so that requests are answered meanwhile; Reading() until it is done.
    int64_t Poll();
    bool Reading() const { return !follower_.CaughtUp() || follower_.Pending(); }
    // Moves the samples read so far, in reading order, to the end of into.
    void TakeSamples(std::vector<Sample>& into);
    // Samples read and not taken yet.
    size_t Held() const { return follower_.Logs().Samples.size(); }
    // The reading's counts and problems so far, with the samples taken out: the rest the analysis needs.
    report::ParsedLogs Counts() const;
    // The newest record by its time.
    const std::optional<Record>& Last() const { return follower_.Newest(); }
    const std::deque<run::Event>& Events() const { return events_; }
    const std::vector<std::filesystem::path>& EventFiles() const { return follower_.EventFiles(); }
    const report::AnalysisOptions& Options() const { return options_; }
    // What the reading had to say: a file truncated or replaced, a link or FIFO not read.
    std::vector<std::string> TakeNotices() { return follower_.TakeNotices(); }

private:
    report::AnalysisOptions options_;
    Handlers handlers_;
    bool news_ = false;
    std::deque<run::Event> events_;
    run::Follower follower_;
};

inline constexpr size_t EventsKept = 200;

} // namespace web
