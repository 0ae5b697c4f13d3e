// Follow mode: the console's working folder read as it grows, the picture and one line rewritten.
#include "report_follow.h"

#include "report_chart.h"
#include "report_events.h"
#include "report_summary.h"
#include "report_time.h"

#include <QSaveFile>
#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace report {

namespace fs = std::filesystem;

int64_t Follower::Poll() {
    std::error_code ec;
    std::vector<fs::path> logs;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".log" && it->is_regular_file())
            logs.push_back(it->path());
    if (ec)
        throw ReportError(fmt::format("cannot read the folder {}: {}", dir_.string(), ec.message()));
    // Older sets first, so that the samples mostly arrive in time order.
    std::sort(logs.begin(), logs.end());
    return Poll(logs);
}

int64_t Follower::Poll(const std::vector<fs::path>& logs) {
    int64_t lines = 0;
    for (const fs::path& file : logs) {
        FileState& state = files_[file.filename().string()];
        if (!state.Parser) {
            state.Parser = std::make_unique<FileParser>(file.filename().string(), logs_);
            ++logs_.Files;
        }
        lines += ReadNew(file, state);
    }
    return lines;
}

namespace {

constexpr size_t HeadBytes = 256;

std::string ReadHead(int fd, size_t bytes) {
    std::string head(bytes, '\0');
    const ssize_t got = ::pread(fd, head.data(), bytes, 0);
    head.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return head;
}

} // namespace

bool Follower::SameFile(int fd, const FileState& state) const {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return true; // nothing known better; tried again at the next poll
    if (static_cast<uint64_t>(st.st_dev) != state.Device || static_cast<uint64_t>(st.st_ino) != state.Inode ||
        static_cast<uint64_t>(st.st_size) < state.Offset)
        return false;
    // Rewritten in place past its old size: its opening bytes, or the byte before the offset, differ.
    char before = 0;
    if (state.Offset > 0 && ::pread(fd, &before, 1, static_cast<off_t>(state.Offset - 1)) != 1)
        return false;
    return before == state.LastByte && ReadHead(fd, state.Head.size()) == state.Head;
}

std::optional<FileStamp> StampOf(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return FileStamp{static_cast<uint64_t>(st.st_dev),
                     static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size),
                     ns(st.st_mtim),
                     ns(st.st_ctim),
                     S_ISREG(st.st_mode)};
}

int64_t Follower::ReadNew(const fs::path& file, FileState& state) {
    // Taken before reading: a line written meanwhile changes it, and the next poll reads on.
    const std::optional<FileStamp> stamp = StampOf(file);
    if (stamp && stamp == state.Stamp)
        return 0;
    // Non-blocking: a name replaced by a FIFO since the listing must not stall the poll.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return 0; // gone or not readable this time; tried again at the next poll
    LinesRead r;
    state.Stamp.reset();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (state.Offset > 0 && !SameFile(fd, state)) {
            notices_.push_back(
                fmt::format("{} was truncated or replaced; reading it again from its start", file.string()));
            state.Parser->Flush();
            state.Parser = std::make_unique<FileParser>(file.filename().string(), logs_);
            state.Offset = 0;
            state.Head.clear();
        }
        state.Device = static_cast<uint64_t>(st.st_dev);
        state.Inode = static_cast<uint64_t>(st.st_ino);
        if (::lseek(fd, static_cast<off_t>(state.Offset), SEEK_SET) >= 0) {
            // A line still being written is left for the next poll; a failed read is tried again then.
            r = ReadLines(fd, *state.Parser, false);
            state.Offset += r.Consumed;
            if (r.Error == 0)
                state.Stamp = stamp;
        }
        if (state.Head.size() < HeadBytes)
            state.Head = ReadHead(fd, static_cast<size_t>(std::min<uint64_t>(HeadBytes, state.Offset)));
        if (state.Offset > 0 && ::pread(fd, &state.LastByte, 1, static_cast<off_t>(state.Offset - 1)) != 1)
            state.LastByte = 0;
    }
    ::close(fd);
    state.Parser->Flush();
    return r.Lines;
}

fs::path SummaryPath(const fs::path& png) {
    fs::path p = png;
    return p.replace_extension(".txt");
}

namespace {

// Written beside and renamed over once on disk, so a reader never sees half a line.
void WriteAtomically(const fs::path& file, const std::string& text) {
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !out.commit())
        throw ReportError(fmt::format("cannot write {}: {}", file.string(), out.errorString().toStdString()));
}

} // namespace

namespace {

// The event logs of the folder in name order, which is time order; small enough to read whole.
std::vector<OperatorAction> FolderActions(const fs::path& dir, const LocalClock& clock) {
    std::vector<fs::path> events;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".event" && it->is_regular_file(ec))
            events.push_back(it->path());
    std::sort(events.begin(), events.end());
    return ReadActions(events, &clock);
}

} // namespace

int RunFollow(const Options& options, const volatile std::sig_atomic_t& stop, std::ostream& out,
              std::ostream& err) {
    Follower follower(*options.FollowDir);
    const LocalClock clock = LocalClock::Load(options.TimeZone);
    follower.Logs().Clock = &clock;
    size_t listedMalformed = 0, listedOutliers = 0, listedClock = 0;
    int64_t countedMalformed = 0;
    const auto every = std::chrono::milliseconds(static_cast<int64_t>(options.EverySeconds * 1000));
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
        follower.Poll();
        ParsedLogs& logs = follower.Logs();
        for (; listedMalformed < logs.Malformed.Shown().size(); ++listedMalformed)
            err << logs.Malformed.Shown()[listedMalformed] << "\n";
        for (; listedOutliers < logs.Outliers.Shown().size(); ++listedOutliers)
            err << logs.Outliers.Shown()[listedOutliers] << "\n";
        for (; listedClock < logs.ClockFaults.Shown().size(); ++listedClock)
            err << logs.ClockFaults.Shown()[listedClock] << "\n";
        for (const std::string& notice : follower.TakeNotices())
            err << notice << "\n";
        if (logs.Malformed.Count() > static_cast<int64_t>(ProblemsShown) &&
            logs.Malformed.Count() != countedMalformed)
            err << logs.Malformed.Count() << " malformed lines in total so far\n";
        countedMalformed = logs.Malformed.Count();
        err.flush();

        std::string line;
        std::optional<Report> r;
        try {
            r = AnalyseRun(logs, options.Analysis);
            r->TimeZone = clock.Name();
            r->ClockChanges = clock.ChangesWithin(r->FromMs, r->ToMs);
            line = FormatOneLine(*r, NowUtcMs());
        } catch (const ReportError& e) {
            line = fmt::format("waiting: {}", e.what());
        }
        if (r) {
            // A picture that cannot be written this time may be written the next.
            try {
                SaveChart(*r, options.Png,
                          options.Events ? FolderActions(*options.FollowDir, clock)
                                         : std::vector<OperatorAction>{});
            } catch (const ReportError& e) {
                err << "pendulum-report: " << e.what() << std::endl;
            }
        }
        out << line << std::endl;
        WriteAtomically(SummaryPath(options.Png), line + "\n");

        next += every;
        while (!stop && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

} // namespace report
