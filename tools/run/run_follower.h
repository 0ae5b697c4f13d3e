#pragma once
// The one reader of the console's log folder: every data log and event log followed as the console
// appends to it, each whole record and each event fact handed out once.
#include "event_facts.h"
#include "run_log.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace run {

// The console names a set after the minute it started: YY-MM-DD_HHMM.log and .event. Any other file
// in the folder (notes, copies, the Hall log) is no log of the run.
enum class LogKind { Data, Event };
std::optional<LogKind> ConsoleLogKind(std::string_view fileName);

// What stat tells of a file (or folder) that changes whenever it is written to, truncated or replaced
// (a folder: an entry added, removed or renamed).
struct FileStamp {
    uint64_t Device = 0, Inode = 0, Size = 0;
    int64_t ModifiedNs = 0, ChangedNs = 0;
    bool Regular = false; // a regular file, no folder, FIFO, device or link
    bool operator==(const FileStamp&) const = default;
};
// None when the name cannot be looked at. A link is looked at, not followed.
std::optional<FileStamp> StampOf(const std::filesystem::path& file);

// An event fact with where it came from.
struct Event {
    int64_t Seq = 0; // counts every fact handed out since the follower started
    std::string File;
    EventFact Fact;
};

struct Handlers {
    // A data record kept: a stamp of the run's clock, neither an outlier nor part of a wrong clock's run
    // or log.
    std::function<void(const Record&)> OnRecord;
    std::function<void(const Event&)> OnEvent;
};

// Each poll lists the folder when it changed (or every few seconds), opens a log only when its stat
// changed, reads the whole lines past the remembered offset and closes it again, so the console's
// open-append-close of one line at a time is never disturbed and a line still being written waits for
// the next poll. A file that shrank, was replaced under its name (device and inode) or whose opening
// bytes changed is read again from its start; records read twice merge as duplicates. Records are
// decided as soon as they can be (a stamp far from the record before waits for the one after), so a
// folder followed line by line keeps the records a reading at once keeps. Links and special files
// are not logs. A log is judged by the wrong-clock rule for whole logs (JudgeLog) at its first record
// kept, placed against the folder as listed when it was first read; a log left out hands out no record
// and leaves no sample, and its judgement stands.
class Follower {
public:
    explicit Follower(std::filesystem::path dir, Handlers handlers = {});
    ~Follower();
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;

    // Reads what is new; returns the number of whole lines read. With a slice (ms of steady clock),
    // stops when it ran out, between files or within a long one after SliceBytes, and goes on there
    // at the next poll (CaughtUp() says when all was read once, Pending() while a pass is unfinished).
    // Throws Error when the folder cannot be read.
    int64_t Poll(std::optional<int64_t> sliceMs = std::nullopt);
    bool CaughtUp() const { return caughtUp_; }
    bool Pending() const { return midPass_; }
    // What a sliced poll reads of one file at most before it looks at the clock.
    static constexpr uint64_t SliceBytes = 8 << 20;

    // The samples and counts of every record read, for the report's analysis.
    ParsedLogs& Logs() { return logs_; }
    const ParsedLogs& Logs() const { return logs_; }
    // The newest record kept, by its time (never by the file it came from).
    const std::optional<Record>& Newest() const { return newest_; }
    // Lines for the operator about files read again since the last call.
    std::vector<std::string> TakeNotices() { return std::exchange(notices_, {}); }
    // The event logs as last listed, in time order.
    const std::vector<std::filesystem::path>& EventFiles() const { return listed_.Events; }

private:
    struct Listing {
        std::vector<std::filesystem::path> Data, Events; // by name, which is time order
        std::vector<bool> Apart;                         // of Data: a wrong clock's set
        std::optional<FileStamp> Dir;
        int64_t AtMs = 0;   // steady clock
        bool Fresh = false; // the folder changed just before it was listed: list it again
    };
    struct FileState;
    void List();
    FileState& StateOf(const std::filesystem::path& file);
    // The whole lines a log gained since its last reading, into sink; restart first when the file is
    // no longer the one read before, and the file is then read from its start.
    LinesRead ReadChanged(const std::filesystem::path& file, FileState& state,
                          const std::function<void()>& restart, const std::function<LineSink&()>& sink);
    int64_t ReadData(const std::filesystem::path& file, FileState& state, bool complete, bool apart);
    int64_t ReadEvents(const std::filesystem::path& file, FileState& state);
    uint64_t budget_ = std::numeric_limits<uint64_t>::max(); // of the poll under way, per file
    bool partial_ = false; // the last file read has more than its budget let be read
    void Kept(FileState& state, const Record& r);

    std::filesystem::path dir_;
    Handlers handlers_;
    ParsedLogs logs_;
    Listing listed_;
    size_t next_ = 0;      // the file of the listing a sliced poll goes on with
    bool midPass_ = false; // a sliced poll stopped before the listing's end
    bool caughtUp_ = false;
    std::map<std::string, std::unique_ptr<FileState>> files_;
    std::optional<Record> newest_;
    std::vector<std::string> notices_;
    std::set<std::string> refused_; // names of links and other files not read, told once
    int64_t seq_ = 0;
};

// The facts of one of the console's days (dayMs: its midnight, on the console's wall clock), read
// afresh from the event logs that may hold it (those named on that day and the one before them): a
// whole day for a person, however few lines a follower keeps. A line without a stamp goes with the
// stamped one before it; links and special files are not read.
std::vector<Event> DayEvents(const std::vector<std::filesystem::path>& eventFiles, int64_t dayMs);

} // namespace run
