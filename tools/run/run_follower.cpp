// The log folder followed: listed when it changes, each log read past its offset by file identity.
#include "run_follower.h"

#include "run_clock.h"
#include "run_zone.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace run {

namespace fs = std::filesystem;

namespace {

constexpr size_t HeadBytes = 256;
constexpr int64_t RelistMs = 10'000;       // the folder is listed at least this often
constexpr int64_t FreshNs = 2'000'000'000; // a folder changed this recently is listed again

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t NowRealNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::string ReadHead(int fd, size_t bytes) {
    std::string head(bytes, '\0');
    const ssize_t got = ::pread(fd, head.data(), bytes, 0);
    head.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return head;
}

// The lines of an event log into facts.
class EventLines : public LineSink {
public:
    explicit EventLines(EventParser& parser) : parser_(parser) {}
    void Line(std::string_view line) override { parser_.Line(line, facts); }
    void Overlong(std::string_view) override {} // no line of the console's
    std::vector<EventFact> facts;

private:
    EventParser& parser_;
};

} // namespace

std::optional<LogKind> ConsoleLogKind(std::string_view name) {
    if (!SetNameMs(name))
        return std::nullopt;
    const std::string_view ext = name.substr(name.find('.'));
    if (ext == ".log")
        return LogKind::Data;
    if (ext == ".event")
        return LogKind::Event;
    return std::nullopt;
}

std::optional<FileStamp> StampOf(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0)
        return std::nullopt;
    auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return FileStamp{static_cast<uint64_t>(st.st_dev),
                     static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size),
                     ns(st.st_mtim),
                     ns(st.st_ctim),
                     S_ISREG(st.st_mode)};
}

struct Follower::FileState {
    uint64_t Offset = 0;
    uint64_t Device = 0, Inode = 0;
    std::string Head;               // the file's first bytes, up to HeadBytes
    char LastByte = 0;              // the byte before Offset
    bool InOverlong = false;        // Offset is inside a line too long to be a record
    std::optional<FileStamp> Stamp; // as before the last reading
    std::unique_ptr<FileParser> Records;
    std::unique_ptr<EventParser> Facts;
    bool Flushed = false;           // a data log a later set followed, its last records decided
    std::optional<int64_t> LastUtc; // an event log's last stamp in UTC, for the repeated autumn hour
    // A data log: placed when first read, judged at its first record kept.
    bool Placed = false, Apart = false, Judged = false;
    std::optional<int64_t> NamedMs;
    std::optional<WrongClockFile::Why> Wrong;
    std::optional<size_t> Noted; // its entry in Logs().WrongClockFiles

    // Whether the open file is the one read before, up to Offset.
    bool Same(int fd, const struct stat& st) const {
        if (static_cast<uint64_t>(st.st_dev) != Device || static_cast<uint64_t>(st.st_ino) != Inode ||
            static_cast<uint64_t>(st.st_size) < Offset)
            return false;
        // Rewritten in place past its old size: its opening bytes, or the byte before the offset, differ.
        char before = 0;
        if (Offset > 0 && ::pread(fd, &before, 1, static_cast<off_t>(Offset - 1)) != 1)
            return false;
        return before == LastByte && ReadHead(fd, Head.size()) == Head;
    }
    // Remembers what tells this file from another, up to the offset read.
    void Remember(int fd, const struct stat& st) {
        Device = static_cast<uint64_t>(st.st_dev);
        Inode = static_cast<uint64_t>(st.st_ino);
        if (Head.size() < HeadBytes)
            Head = ReadHead(fd, static_cast<size_t>(std::min<uint64_t>(HeadBytes, Offset)));
        if (Offset == 0 || ::pread(fd, &LastByte, 1, static_cast<off_t>(Offset - 1)) != 1)
            LastByte = 0;
    }
};

Follower::Follower(fs::path dir, Handlers handlers) : dir_(std::move(dir)), handlers_(std::move(handlers)) {}

Follower::~Follower() = default;

void Follower::List() {
    const int64_t now = SteadyMs();
    const std::optional<FileStamp> dir = StampOf(dir_);
    if (!listed_.Fresh && dir && dir == listed_.Dir && now - listed_.AtMs < RelistMs)
        return;
    Listing next;
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const auto kind = ConsoleLogKind(p.filename().string());
        if (!kind)
            continue;
        // A link is no log: the console writes its logs itself. Nor is a FIFO or a device, which
        // could hold a reading for ever.
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) {
            if (refused_.insert(p.filename().string()).second)
                notices_.push_back(fmt::format("{} is a link or no regular file: not read", p.string()));
            continue;
        }
        (*kind == LogKind::Data ? next.Data : next.Events).push_back(p);
    }
    if (ec)
        throw Error(fmt::format("cannot read the folder {}: {}", dir_.string(), ec.message()));
    std::sort(next.Data.begin(), next.Data.end());
    std::sort(next.Events.begin(), next.Events.end());
    std::vector<LogPlace> places;
    for (const fs::path& p : next.Data) {
        const int64_t named = SetNameMs(p.filename().string(), logs_.Clock).value_or(0);
        std::error_code sizeError;
        const uintmax_t bytes = fs::file_size(p, sizeError);
        places.push_back({named, named, sizeError ? 0 : bytes});
    }
    next.Apart = FindLogsApart(places);
    next.Dir = dir;
    next.AtMs = now;
    // A file added within the file system's time step of this listing may leave the folder's stamp as
    // it is: listed once more.
    next.Fresh = !dir || std::abs(NowRealNs() - dir->ModifiedNs) < FreshNs;
    listed_ = std::move(next);
}

Follower::FileState& Follower::StateOf(const fs::path& file) {
    std::unique_ptr<FileState>& state = files_[file.filename().string()];
    if (!state)
        state = std::make_unique<FileState>();
    return *state;
}

void Follower::Kept(FileState& state, const Record& r) {
    if (!state.Judged) {
        state.Judged = true;
        state.Wrong = JudgeLog(state.NamedMs, state.Apart, r.TimeMs);
    }
    if (state.Wrong)
        return;
    if (!newest_ || r.TimeMs > newest_->TimeMs)
        newest_ = r;
    if (handlers_.OnRecord)
        handlers_.OnRecord(r);
}

int64_t Follower::Poll(std::optional<int64_t> sliceMs) {
    // A sliced reading keeps to its listing; what came meanwhile is read with the next polls.
    if (!midPass_) {
        List();
        // The first reading of a long run grows no copies of its samples.
        if (!caughtUp_)
            ReserveSamples(logs_, listed_.Data);
    }
    const int64_t until = sliceMs ? SteadyMs() + *sliceMs : 0;
    const size_t files = listed_.Data.size() + listed_.Events.size();
    budget_ = sliceMs ? SliceBytes : std::numeric_limits<uint64_t>::max();
    int64_t lines = 0;
    for (bool first = true; next_ < files; first = false) {
        if (sliceMs && !first && SteadyMs() >= until) {
            midPass_ = true;
            return lines;
        }
        if (next_ < listed_.Data.size()) {
            // A log that a later set follows is complete: its last records are decided as at its end.
            lines += ReadData(listed_.Data[next_], StateOf(listed_.Data[next_]),
                              next_ + 1 < listed_.Data.size(), listed_.Apart[next_]);
        } else {
            const fs::path& file = listed_.Events[next_ - listed_.Data.size()];
            lines += ReadEvents(file, StateOf(file));
        }
        // A long file goes on at the next slice from where this one stopped.
        if (!partial_)
            ++next_;
    }
    next_ = 0;
    midPass_ = false;
    caughtUp_ = true;
    return lines;
}

LinesRead Follower::ReadChanged(const fs::path& file, FileState& state, const std::function<void()>& restart,
                                const std::function<LineSink&()>& sink) {
    // Taken before reading: a line written meanwhile changes it, and the next poll reads on.
    partial_ = false;
    const std::optional<FileStamp> stamp = StampOf(file);
    if (!stamp || stamp == state.Stamp)
        return {};
    // Non-blocking: a name replaced by a FIFO since the listing must not stall the poll.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return {}; // gone or not readable this time; tried again at the next poll
    struct stat st {};
    LinesRead r;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        state.Stamp.reset();
        if (state.Offset > 0 && !state.Same(fd, st)) {
            notices_.push_back(
                fmt::format("{} was truncated or replaced; reading it again from its start", file.string()));
            restart();
            state.Offset = 0;
            state.InOverlong = false;
            state.Head.clear();
        }
        if (::lseek(fd, static_cast<off_t>(state.Offset), SEEK_SET) >= 0) {
            // A line still being written is left for the next poll; a failed read is tried again then.
            r = ReadLines(fd, sink(), false, budget_, state.InOverlong);
            state.Offset += r.Consumed;
            state.InOverlong = r.InOverlong;
            if (r.Error == 0 && !r.More)
                state.Stamp = stamp;
            state.Remember(fd, st);
        }
    }
    ::close(fd);
    partial_ = r.More;
    return r;
}

int64_t Follower::ReadData(const fs::path& file, FileState& state, bool complete, bool apart) {
    const std::string name = file.filename().string();
    if (!state.Placed) {
        state.Placed = true;
        state.NamedMs = SetNameMs(name, logs_.Clock);
        state.Apart = apart;
    }
    auto parser = [&] {
        auto p = std::make_unique<FileParser>(name, logs_);
        p->SetSink([this, &state](const Record& r) { Kept(state, r); });
        return p;
    };
    const size_t from = logs_.Samples.size();
    if (!state.Records) {
        state.Records = parser();
        ++logs_.Files;
    }
    const int64_t lines = ReadChanged(
                              file, state,
                              [&] {
                                  state.Records->Flush();
                                  state.Records = parser();
                                  state.Flushed = false;
                              },
                              [&]() -> LineSink& { return *state.Records; })
                              .Lines;
    // A log read only in part is not complete yet, whatever follows it.
    if (complete && !state.Flushed && !partial_) {
        state.Records->Flush();
        state.Flushed = true;
    } else if (lines > 0) {
        state.Records->Settle();
    }
    // Every check has closed by now, so the samples this reading added are the last ones.
    const KeptRecords& kept = state.Records->Kept();
    if (state.Wrong && kept.Count > 0) {
        logs_.Samples.resize(from);
        if (!state.Noted) {
            state.Noted = logs_.WrongClockFiles.size();
            logs_.WrongClockFiles.push_back({name, *state.Wrong, kept});
        } else {
            logs_.WrongClockFiles[*state.Noted].Kept = kept;
        }
    }
    return lines;
}

int64_t Follower::ReadEvents(const fs::path& file, FileState& state) {
    const std::string name = file.filename().string();
    if (!state.Facts)
        state.Facts = std::make_unique<EventParser>();
    std::optional<EventLines> lines;
    const LinesRead r = ReadChanged(
        file, state, [&] { state.Facts = std::make_unique<EventParser>(); },
        [&]() -> LineSink& { return lines.emplace(*state.Facts); });
    if (!lines)
        return 0;
    for (EventFact& f : lines->facts) {
        if (f.TimeMs && logs_.Clock)
            f.TimeMs = logs_.Clock->ToUtc(*f.TimeMs, state.LastUtc);
        const Event e{++seq_, name, std::move(f)};
        if (handlers_.OnEvent)
            handlers_.OnEvent(e);
    }
    return r.Lines;
}

std::vector<Event> DayEvents(const std::vector<fs::path>& eventFiles, int64_t dayMs) {
    const int64_t nextDayMs = dayMs + stamps::MsPerDay;
    // The logs named within the day, and the last one named before it, which may run past midnight.
    std::vector<fs::path> files;
    for (const fs::path& f : eventFiles) {
        const std::optional<int64_t> named = SetNameMs(f.filename().string());
        if (!named || *named >= nextDayMs)
            continue;
        if (*named < dayMs)
            files.clear();
        files.push_back(f);
    }
    std::vector<Event> out;
    int64_t seq = 0;
    for (const fs::path& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st {};
        EventParser parser;
        EventLines lines(parser);
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            ReadLines(fd, lines, true);
        ::close(fd);
        bool inDay = false;
        for (EventFact& fact : lines.facts) {
            if (fact.TimeMs)
                inDay = *fact.TimeMs >= dayMs && *fact.TimeMs < nextDayMs;
            if (inDay)
                out.push_back({++seq, f.filename().string(), std::move(fact)});
        }
    }
    return out;
}

} // namespace run
