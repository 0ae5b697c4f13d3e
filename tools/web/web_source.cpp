// The adapter between pendulum-web and the report's library: follows the folder, reads the newest
// records in full, the event logs' new lines, and measures the run.
#include "web_source.h"

#include "report_follow.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace web {

namespace fs = std::filesystem;

namespace {

constexpr int64_t DaysTo2000 = 10957;         // 1970-01-01 to 2000-01-01
constexpr size_t FirstTailBytes = 256 * 1024; // about an hour and a half of records
constexpr size_t TailBytes = 64 * 1024;
constexpr size_t EventLineMax = 2000;
constexpr int64_t RelistMs = 10'000;       // the folder is listed at least this often
constexpr int64_t FreshNs = 2'000'000'000; // a folder changed this recently is listed again
constexpr int64_t FirstSliceMs = 100;      // of reading at a time before requests get the lock

// Civil date to days since 1970 (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Whole lines of a file from an offset; a line still being written stays for the next time.
template <typename F> uint64_t ReadLines(const fs::path& file, uint64_t offset, F&& line) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return offset;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) < offset)
        offset = 0; // the file was replaced: read it anew
    std::string buffer(64 * 1024, '\0');
    std::string held;
    for (;;) {
        const ssize_t got =
            ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset + held.size()));
        if (got <= 0)
            break;
        held.append(buffer.data(), static_cast<size_t>(got));
        size_t pos = 0;
        for (size_t nl; (nl = held.find('\n', pos)) != std::string::npos; pos = nl + 1)
            line(std::string_view(held).substr(pos, std::min(nl - pos, EventLineMax)));
        offset += pos;
        held.erase(0, pos);
        if (held.size() > EventLineMax) { // no line of the console's: skipped
            offset += held.size();
            held.clear();
        }
    }
    ::close(fd);
    return offset;
}

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t NowRealNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

int64_t NowMs() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t days = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                       static_cast<unsigned>(local.tm_mday)) -
                         DaysTo2000;
    return days * report::MsPerDay + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 +
           ts.tv_nsec / 1'000'000;
}

std::string IsoTime(int64_t timeMs) {
    std::string s = report::FormatTime(timeMs);
    if (s.size() > 10)
        s[10] = 'T';
    return s;
}

std::optional<int64_t> ParseIso(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    char sep = 'T';
    const std::string s(text.substr(0, 40));
    const int n = std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &sep, &h, &mi, &sec);
    if (n != 3 && n < 6)
        return std::nullopt;
    if ((sep != 'T' && sep != ' ') || y < 2000 || y > 2199 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 ||
        h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 60)
        return std::nullopt;
    if (n == 3)
        h = mi = sec = 0;
    const int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) - DaysTo2000;
    return days * report::MsPerDay + (h * 3600 + mi * 60 + sec) * int64_t{1000};
}

Source::Source(fs::path dir, report::AnalysisOptions options)
    : dir_(std::move(dir)), options_(std::move(options)),
      follower_(std::make_unique<report::Follower>(dir_)) {}

Source::~Source() = default;

void Source::TakeSamples(std::vector<Sample>& into) {
    std::vector<Sample>& held = follower_->Logs().Samples;
    if (into.empty())
        into.swap(held); // the first reading's millions, without a copy
    else
        into.insert(into.end(), held.begin(), held.end());
    held.clear();
}

size_t Source::Held() const {
    return follower_->Logs().Samples.size();
}

report::ParsedLogs Source::Counts() const {
    report::ParsedLogs counts;
    const report::ParsedLogs& logs = follower_->Logs();
    counts.Malformed = logs.Malformed;
    counts.Outliers = logs.Outliers;
    counts.ClockFaults = logs.ClockFaults;
    counts.ClockFaultRecords = logs.ClockFaultRecords;
    counts.Files = logs.Files;
    counts.Lines = logs.Lines;
    counts.SkippedLines = logs.SkippedLines;
    counts.Clock = logs.Clock;
    return counts;
}

void Source::List() {
    const int64_t now = SteadyMs();
    const std::optional<report::FileStamp> dir = report::StampOf(dir_);
    if (!listing_.Fresh && dir && dir == listing_.Dir && now - listing_.AtMs < RelistMs)
        return;
    Listing next;
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() == ".log" && it->is_regular_file())
            next.Logs.push_back(p);
        else if (p.extension() == ".event" && it->is_regular_file())
            next.Events.push_back(p);
    }
    if (ec)
        throw ReportError(fmt::format("cannot read the folder {}: {}", dir_.string(), ec.message()));
    // Older sets first, so that the samples mostly arrive in time order.
    std::sort(next.Logs.begin(), next.Logs.end());
    std::sort(next.Events.begin(), next.Events.end());
    next.Dir = dir;
    next.AtMs = now;
    // A file added within the file system's time step of this listing may leave the folder's stamp as
    // it is: listed once more.
    next.Fresh = !dir || std::abs(NowRealNs() - dir->ModifiedNs) < FreshNs;
    listing_ = std::move(next);
}

std::vector<Record> Source::TailRecords(const fs::path& file, size_t bytes) const {
    std::vector<Record> records;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return records;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        const auto size = static_cast<uint64_t>(st.st_size);
        const uint64_t from = size > bytes ? size - bytes : 0;
        std::string text(size - from, '\0');
        const ssize_t got = ::pread(fd, text.data(), text.size(), static_cast<off_t>(from));
        text.resize(got > 0 ? static_cast<size_t>(got) : 0);
        size_t pos = 0;
        if (from > 0) // the first line is cut
            pos = text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1;
        for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1) {
            report::LineResult r = report::ParseLine(std::string_view(text).substr(pos, nl - pos));
            if (r.Kind == report::LineKind::Record)
                records.push_back(r.Rec);
        }
    }
    ::close(fd);
    return records;
}

void Source::ReadEvents(PollResult& result, bool publish) {
    for (const fs::path& file : listing_.Events) {
        const std::string name = file.filename().string();
        EventFile& state = eventFiles_[name];
        const std::optional<report::FileStamp> stamp = report::StampOf(file);
        if (!stamp || !stamp->Regular || stamp == state.Stamp)
            continue;
        state.Stamp = stamp;
        state.Offset = ReadLines(file, state.Offset, [&](std::string_view line) {
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.empty())
                return;
            EventLine e{++eventSeq_, name, std::string(line)};
            events_.push_back(e);
            if (events_.size() > EventsKept)
                events_.pop_front();
            if (publish)
                result.NewEvents.push_back(std::move(e));
        });
    }
}

std::optional<Report> Analyse(report::ParsedLogs& logs, const AnalysisOptions& options, std::string& why) {
    try {
        return report::AnalyseRun(logs, options);
    } catch (const report::ReportError& e) {
        why = e.what();
        return std::nullopt;
    }
}

PollResult Source::Poll() {
    PollResult result;
    // The first reading keeps to its listing; what came meanwhile is read with the next polls.
    if (!reading_ || firstDone_ == 0) {
        List();
        if (reading_ && firstDone_ == 0)
            report::ReserveSamples(follower_->Logs(), listing_.Logs);
    }
    if (reading_) {
        // The first listing's logs, a slice at a time; files added meanwhile come with the next polls.
        const int64_t until = SteadyMs() + FirstSliceMs;
        const std::vector<fs::path>& logs = listing_.Logs;
        while (firstDone_ < logs.size() && (firstDone_ == 0 || SteadyMs() < until))
            result.Lines += follower_->Poll({logs[firstDone_++]});
        result.First = true;
        if (firstDone_ < logs.size())
            return result;
        reading_ = false;
        if (!logs.empty())
            for (Record& r : TailRecords(logs.back(), FirstTailBytes))
                if (!last_ || r.TimeMs > last_->TimeMs) {
                    last_ = r;
                    result.NewRecords.push_back(std::move(r));
                }
        ReadEvents(result, false);
        return result;
    }
    result.Lines = follower_->Poll(listing_.Logs);
    if (result.Lines > 0 && !listing_.Logs.empty()) {
        for (Record& r : TailRecords(listing_.Logs.back(), TailBytes))
            if (!last_ || r.TimeMs > last_->TimeMs) {
                last_ = r;
                result.NewRecords.push_back(std::move(r));
            }
    }
    ReadEvents(result, true);
    return result;
}

} // namespace web
