#pragma once
// The one place where pendulum-web reaches the report's library: following the console's folder
// (data and event logs) and measuring the run.
#include "report_analysis.h"
#include "report_follow.h"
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

namespace web {

// What the rest of the server uses of the report, named here only.
using report::AnalysisOptions;
using report::Column;
using report::ImpliedLatitude;
using report::Latitude;
using report::MinorFromHarmonics;
using report::ParsedLogs;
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
    bool First = false; // part of the first reading of the folder: the past, no news
};

// Reads the folder's *.log and *.event files incrementally, never writing to it. The folder is
// listed again only when it changed (or every few seconds), and a file is opened only when its
// stamp changed, so a poll of a long run's folder costs a stat per file.
class Source {
public:
    Source(std::filesystem::path dir, report::AnalysisOptions options);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Reads the whole lines added since the last poll. The first reading of the folder goes a few
    // files a poll, so that requests are answered meanwhile; Reading() until it is done.
    PollResult Poll();
    bool Reading() const { return reading_; }
    // Moves the samples read so far, in reading order, to the end of into.
    void TakeSamples(std::vector<Sample>& into);
    // Samples read and not taken yet.
    size_t Held() const;
    // The reading's counts and problems so far, with the samples taken out: the rest the analysis needs.
    report::ParsedLogs Counts() const;
    const std::optional<Record>& Last() const { return last_; }
    const std::deque<EventLine>& Events() const { return events_; }
    const report::AnalysisOptions& Options() const { return options_; }

private:
    struct Listing {
        std::vector<std::filesystem::path> Logs, Events; // sorted by name
        std::optional<report::FileStamp> Dir;
        int64_t AtMs = 0;   // steady clock
        bool Fresh = false; // the folder changed just before it was listed: list it again
    };
    struct EventFile {
        uint64_t Offset = 0;
        std::optional<report::FileStamp> Stamp; // as before the last reading
    };
    void List();
    std::vector<Record> TailRecords(const std::filesystem::path& file, size_t bytes) const;
    void ReadEvents(PollResult& result, bool publish);

    std::filesystem::path dir_;
    report::AnalysisOptions options_;
    std::unique_ptr<report::Follower> follower_;
    Listing listing_;
    size_t firstDone_ = 0; // logs of the first listing read so far
    bool reading_ = true;
    std::optional<Record> last_;
    std::map<std::string, EventFile> eventFiles_;
    std::deque<EventLine> events_;
    int64_t eventSeq_ = 0;
};

// Sorts, merges and unwraps the samples in place and measures the run; none with the reason when
// there is too little to fit.
std::optional<Report> Analyse(ParsedLogs& logs, const AnalysisOptions& options, std::string& why);

inline constexpr size_t EventsKept = 200;

} // namespace web
