#pragma once
// The one place where pendulum-web reaches the run model and the report's measurement: following the
// console's folder (data and event logs) and measuring the run.
#include "report_analysis.h"
#include "report_text.h"
#include "run_follower.h"
#include "run_log.h"
#include "run_zone.h"
#include "stamp_time.h"
#include "util/physics.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace web {

// What the rest of the server uses of the report, named here only.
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

// Now, as the records' times are read: UTC, ms since 2000-01-01.
inline int64_t NowMs() {
    return run::NowUtcMs();
}
// "2025-02-03T07:04:09" for a stamp time; ParseIso reads that form (seconds and "T" optional).
using stamps::IsoTime;
using stamps::ParseIso;

// The server's session of the run: the console's folder followed (never written to) in the zone the
// stamps are read in, records and event facts handed to the handlers as they are read, and the
// measurement that the samples join.
class Source {
public:
    struct Handlers {
        std::function<void(const Record&, bool news)> OnRecord; // news: read after the first reading
        std::function<void(const run::Event&, bool news)> OnEvent;
    };
    // zone: an IANA name, empty for the machine's; throws ReportError for one the system does not know.
    Source(std::filesystem::path dir, const std::string& zone, report::AnalysisOptions options,
           Handlers handlers);
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Reads the whole lines added since the last poll; returns how many. The first reading of the
    // folder goes a slice at a time, so that requests are answered meanwhile; Reading() until it is done.
    int64_t Poll();
    bool Reading() const { return session_.Reading(); }
    // The measurement now, with the samples read since the last; may run beside Poll.
    std::shared_ptr<const report::Measured> Measure() { return session_.Measure(); }
    // Samples read that no measurement shows yet.
    size_t Unmeasured() const { return session_.Unmeasured(); }
    const run::LocalClock& Zone() const { return session_.Clock(); }
    // The newest record by its time.
    const std::optional<Record>& Last() const { return session_.Followed().Newest(); }
    const std::deque<run::Event>& Events() const { return events_; }
    const std::vector<std::filesystem::path>& EventFiles() const { return session_.Followed().EventFiles(); }
    const report::AnalysisOptions& Options() const { return options_; }
    // What the reading had to say: a file truncated or replaced, a link or FIFO not read.
    std::vector<std::string> TakeNotices() { return session_.Followed().TakeNotices(); }

private:
    report::AnalysisOptions options_;
    Handlers handlers_;
    bool news_ = false;
    std::deque<run::Event> events_;
    report::Session session_;
};

inline constexpr size_t EventsKept = 200;

} // namespace web
