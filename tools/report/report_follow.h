#pragma once
// Following the console's working folder: records are read as the console appends them.
#include "report_options.h"
#include "report_read.h"

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace report {

// What stat tells of a file (or folder) that changes whenever it is written to, truncated or replaced
// (a folder: an entry added, removed or renamed).
struct FileStamp {
    uint64_t Device = 0, Inode = 0, Size = 0;
    int64_t ModifiedNs = 0, ChangedNs = 0;
    bool Regular = false; // a regular file, no folder, FIFO or device
    bool operator==(const FileStamp&) const = default;
};
// None when the name cannot be looked at.
std::optional<FileStamp> StampOf(const std::filesystem::path& file);

// Reads the *.log files of a folder incrementally: each poll opens a file, reads the whole lines
// past the remembered offset and closes it again, so the console's open-append-close of one line
// at a time is never disturbed and a line still being written is left for the next poll. A file
// that shrank, was replaced under its name or whose opening bytes changed is read again from its
// start; its records already read stay, and records read twice merge as duplicates. A file whose
// stamp is as at its last reading is not opened at all, so a long run's closed logs cost a stat.
class Follower {
public:
    explicit Follower(std::filesystem::path dir) : dir_(std::move(dir)) {}
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;
    // Returns the number of whole lines read; throws ReportError when the folder cannot be read.
    int64_t Poll();
    // The same for these files only (in this order), as listed by the caller.
    int64_t Poll(const std::vector<std::filesystem::path>& logs);
    ParsedLogs& Logs() { return logs_; }
    // Lines for the operator about files read again since the last call.
    std::vector<std::string> TakeNotices() { return std::exchange(notices_, {}); }

private:
    struct FileState {
        uint64_t Offset = 0;
        uint64_t Device = 0, Inode = 0;
        std::string Head;               // the file's first bytes, up to 256
        char LastByte = 0;              // the byte before Offset
        std::optional<FileStamp> Stamp; // as before the last reading
        std::unique_ptr<FileParser> Parser;
    };
    bool SameFile(int fd, const FileState& state) const;
    int64_t ReadNew(const std::filesystem::path& file, FileState& state);
    std::filesystem::path dir_;
    ParsedLogs logs_;
    std::map<std::string, FileState> files_;
    std::vector<std::string> notices_;
};

// The summary file beside the picture: report.png -> report.txt.
std::filesystem::path SummaryPath(const std::filesystem::path& png);

// Polls, measures and rewrites the picture and the one-line summary every options.EverySeconds
// until stop is set; returns the exit status.
int RunFollow(const Options& options, const volatile std::sig_atomic_t& stop, std::ostream& out,
              std::ostream& err);

} // namespace report
