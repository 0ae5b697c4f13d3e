#pragma once
// The one place where pendulum-web reaches the report's library: following the console's folder
// (data and event logs) and measuring the run.
#include "report_analysis.h"
#include "report_read.h"
#include "report_text.h"
#include "util/physics.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace report {
class Follower;
}

namespace web {

// What the rest of the server uses of the report, named here only.
using report::AnalysisOptions;
using report::Column;
using report::ImpliedLatitude;
using report::Latitude;
using report::MinorFromHarmonics;
using report::RateFit;
using report::Record;
using report::Report;
using report::ReportError;
using report::Sample;
using report::WindowRate;
inline double TheoreticalRate(double latitudeDeg) {
    return physics::FoucaultRate_degPerHour(latitudeDeg);
}

// Wall-clock time now in the form of the records' stamps (local time, ms since 2000-01-01).
int64_t NowMs();
// "2025-02-03T07:04:09" for a stamp time; ParseIso reads that form (seconds and "T" optional).
std::string IsoTime(int64_t timeMs);
std::optional<int64_t> ParseIso(std::string_view text);

struct EventLine {
    int64_t Seq = 0; // counts every line read since start
    std::string File;
    std::string Text;
};

struct PollResult {
    std::vector<Record> NewRecords; // whole new records of the newest data log, in order
    std::vector<EventLine> NewEvents;
    int64_t Lines = 0;
};

// Reads the folder's *.log and *.event files incrementally, never writing to it.
class Source {
public:
    Source(std::filesystem::path dir, report::AnalysisOptions options);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Reads the whole lines added since the last poll; the first poll reads everything there is.
    PollResult Poll();
    // Measures the run over all samples read so far (sorting and unwrapping them in place); none
    // with the reason when there is too little to fit.
    std::optional<Report> Analyse(std::string& why);
    // Samples sorted by time, unwrapped as of the last Analyse.
    const std::vector<Sample>& Samples() const;
    const std::optional<Record>& Last() const { return last_; }
    const std::deque<EventLine>& Events() const { return events_; }
    const report::AnalysisOptions& Options() const { return options_; }

private:
    std::vector<Record> TailRecords(const std::filesystem::path& file, size_t bytes) const;
    void ReadEvents(PollResult& result);

    std::filesystem::path dir_;
    report::AnalysisOptions options_;
    std::unique_ptr<report::Follower> follower_;
    std::optional<Record> last_;
    std::map<std::string, uint64_t> eventOffsets_;
    std::deque<EventLine> events_;
    int64_t eventSeq_ = 0;
    bool first_ = true;
};

inline constexpr size_t EventsKept = 200;

} // namespace web
