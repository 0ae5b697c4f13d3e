// Reading the console's data logs from files: whole lines in large chunks, one log, a set of logs, and a
// set read on a second thread while its records are taken.
#include "run_log.h"

#include <fmt/format.h>

#include "run_clock.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace run {

namespace fs = std::filesystem;

namespace {

// A file descriptor closed on every way out.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

std::string NotAFile(const fs::path& file, mode_t mode) {
    const char* what = S_ISDIR(mode)                    ? "a folder"
                       : S_ISFIFO(mode)                 ? "a FIFO"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISSOCK(mode)                 ? "a socket"
                                                        : "a special file";
    return fmt::format("cannot read {}: it is {}, not a log file", file.string(), what);
}

} // namespace

LinesRead ReadLines(int fd, LineSink& parser, bool takeUnfinished, uint64_t budget, bool inOverlong) {
    constexpr size_t Chunk = 1 << 20;
    std::string buffer(Chunk + MaxLineLength, '\0');
    LinesRead r;
    size_t held = 0;            // bytes of an unfinished line at the start of the buffer
    bool overlong = inOverlong; // inside a line longer than MaxLineLength
    for (;;) {
        r.InOverlong = overlong;
        const ssize_t got = ::read(fd, buffer.data() + held, Chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            r.Error = errno;
            return r;
        }
        const size_t end = held + static_cast<size_t>(got);
        size_t pos = 0;
        while (const void* nl = std::memchr(buffer.data() + pos, '\n', end - pos)) {
            const size_t at = static_cast<size_t>(static_cast<const char*>(nl) - buffer.data());
            if (overlong) {
                overlong = false;
            } else {
                parser.Line(std::string_view(buffer.data() + pos, at - pos));
                ++r.Lines;
            }
            pos = at + 1;
        }
        if (got == 0) {
            if (takeUnfinished && pos < end) {
                if (!overlong) {
                    parser.Line(std::string_view(buffer.data() + pos, end - pos));
                    ++r.Lines;
                }
                pos = end;
            }
            r.Consumed += pos;
            r.InOverlong = overlong;
            return r;
        }
        r.Consumed += pos;
        if (r.Consumed >= budget) {
            r.More = true;
            r.InOverlong = overlong;
            return r;
        }
        held = end - pos;
        if (held > MaxLineLength) {
            // Listed by its beginning; the rest of it is skipped unread.
            if (!overlong)
                parser.Overlong(std::string_view(buffer.data() + pos, 200));
            overlong = true;
            r.Consumed += held;
            held = 0;
        } else {
            std::memmove(buffer.data(), buffer.data() + pos, held);
        }
    }
}

KeptRecords ReadLog(const fs::path& file, ParsedLogs& into) {
    // Non-blocking, so that a FIFO given by mistake is refused instead of waited on.
    const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0)
        throw Error(fmt::format("cannot read {}: {}", file.string(), std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        throw Error(fmt::format("cannot read {}: {}", file.string(), std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        throw Error(NotAFile(file, st.st_mode));
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    ++into.Files;
    FileParser parser(file.string(), into);
    const LinesRead r = ReadLines(fd.Get(), parser, true);
    if (r.Error != 0)
        throw Error(fmt::format("cannot read {}: {} after line {}", file.string(), std::strerror(r.Error),
                                parser.LineCount()));
    parser.Flush();
    return parser.Kept();
}

void ReserveSamples(ParsedLogs& logs, const std::vector<fs::path>& files) {
    // One record line is about 167 bytes. The bytes the files take on disk, not their length: a sparse
    // file's holes hold no records. Only a guess to spare copies, so never more than a few years' worth.
    constexpr uintmax_t MostReserved = uintmax_t{1} << 25;
    uintmax_t bytes = 0;
    for (const fs::path& f : files) {
        struct stat st {};
        if (::stat(f.c_str(), &st) == 0)
            bytes += std::min<uintmax_t>(static_cast<uintmax_t>(st.st_size),
                                         static_cast<uintmax_t>(st.st_blocks) * 512);
    }
    logs.Samples.reserve(logs.Samples.size() + static_cast<size_t>(std::min(bytes / 150, MostReserved) + 16));
}

namespace {

// Refused before any is read: a device or FIFO would never end.
void RefuseOtherThanFiles(const std::vector<fs::path>& files) {
    for (const fs::path& f : files) {
        struct stat st {};
        if (::stat(f.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            throw Error(NotAFile(f, st.st_mode));
    }
}

// The counts and problems of a later reading after those of into.
void AppendCounts(ParsedLogs& into, const ParsedLogs& later) {
    into.Malformed.Append(later.Malformed);
    into.Outliers.Append(later.Outliers);
    into.ClockFaults.Append(later.ClockFaults);
    into.ClockFaultRecords += later.ClockFaultRecords;
    into.WrongClockFiles.insert(into.WrongClockFiles.end(), later.WrongClockFiles.begin(),
                                later.WrongClockFiles.end());
    into.Files += later.Files;
    into.Lines += later.Lines;
    into.SkippedLines += later.SkippedLines;
}

// Reads the logs in order, each into a part of its own, and hands each part to done once the rule for
// whole logs of a wrong clock has judged it: a log left out keeps its counts and problems, not its
// samples. A console's logs are judged as they are read; when any other is among them, all are held
// until the last is read and placed by its records. Stops when done returns false.
void ReadJudged(const std::vector<fs::path>& files, const LocalClock* clock,
                const std::function<bool(ParsedLogs&&)>& done) {
    std::vector<std::optional<int64_t>> named;
    std::vector<LogPlace> places(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        named.push_back(SetNameMs(files[i].filename().string(), clock));
        std::error_code ec;
        const uintmax_t bytes = fs::file_size(files[i], ec);
        places[i].Bytes = ec ? 0 : bytes;
        if (named[i])
            places[i].FromMs = places[i].ToMs = *named[i];
    }
    const bool asRead = std::all_of(named.begin(), named.end(), [](const auto& n) { return n.has_value(); });
    std::vector<bool> apart = asRead ? FindLogsApart(places) : std::vector<bool>{};
    auto judge = [&](size_t i, ParsedLogs& part, const KeptRecords& kept) {
        if (kept.Count == 0)
            return;
        if (const auto why = JudgeLog(named[i], apart[i], kept.FirstMs)) {
            std::vector<Sample>().swap(part.Samples);
            part.WrongClockFiles.push_back({files[i].string(), *why, kept});
        }
    };
    std::vector<ParsedLogs> held;
    std::vector<KeptRecords> kept;
    for (size_t i = 0; i < files.size(); ++i) {
        ParsedLogs part;
        part.Clock = clock;
        ReserveSamples(part, {files[i]});
        kept.push_back(ReadLog(files[i], part));
        if (!asRead) {
            held.push_back(std::move(part));
            continue;
        }
        judge(i, part, kept[i]);
        if (!done(std::move(part)))
            return;
    }
    if (asRead)
        return;
    for (size_t i = 0; i < files.size(); ++i)
        if (!named[i] && kept[i].Count > 0)
            places[i] = {std::min(kept[i].FirstMs, kept[i].LastMs), std::max(kept[i].FirstMs, kept[i].LastMs),
                         places[i].Bytes};
    // A log of another name without records has no place: it has nothing to leave out either.
    std::vector<LogPlace> placed;
    std::vector<size_t> which;
    for (size_t i = 0; i < files.size(); ++i)
        if (named[i] || kept[i].Count > 0) {
            placed.push_back(places[i]);
            which.push_back(i);
        }
    const std::vector<bool> placedApart = FindLogsApart(placed);
    apart.assign(files.size(), false);
    for (size_t k = 0; k < which.size(); ++k)
        apart[which[k]] = placedApart[k];
    for (size_t i = 0; i < files.size(); ++i) {
        judge(i, held[i], kept[i]);
        if (!done(std::move(held[i])))
            return;
    }
}

} // namespace

ParsedLogs ReadLogs(const std::vector<fs::path>& files, const LocalClock* clock) {
    RefuseOtherThanFiles(files);
    ParsedLogs logs;
    logs.Clock = clock;
    ReserveSamples(logs, files);
    ReadJudged(files, clock, [&](ParsedLogs&& part) {
        AppendCounts(logs, part);
        logs.Samples.insert(logs.Samples.end(), part.Samples.begin(), part.Samples.end());
        return true;
    });
    return logs;
}

ParsedLogs ReadLogsInto(const std::vector<fs::path>& files, const LocalClock* clock,
                        const std::function<void(const std::vector<Sample>&)>& take) {
    RefuseOtherThanFiles(files);
    ParsedLogs total;
    total.Clock = clock;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<Sample>> ready;
    bool done = false, stop = false;
    std::exception_ptr failed;
    std::thread reader([&] {
        try {
            ReadJudged(files, clock, [&](ParsedLogs&& part) {
                std::lock_guard lock(mutex);
                if (stop)
                    return false;
                AppendCounts(total, part);
                ready.push_back(std::move(part.Samples));
                changed.notify_one();
                return true;
            });
        } catch (...) {
            failed = std::current_exception();
        }
        std::lock_guard lock(mutex);
        done = true;
        changed.notify_one();
    });
    try {
        for (;;) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !ready.empty() || done; });
            if (ready.empty())
                break;
            const std::vector<Sample> batch = std::move(ready.front());
            ready.pop_front();
            lock.unlock();
            take(batch);
        }
    } catch (...) {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        reader.join();
        throw;
    }
    reader.join();
    if (failed)
        std::rethrow_exception(failed);
    return total;
}

} // namespace run
