// The adapter between pendulum-web and the report's library: follows the folder, reads the newest
// records in full, the event logs' new lines, and measures the run.
#include "web_source.h"

#include "report_follow.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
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

std::vector<fs::path> FilesEndingIn(const fs::path& dir, std::string_view extension) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == extension && it->is_regular_file(ec))
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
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

const std::vector<Sample>& Source::Samples() const {
    return follower_->Logs().Samples;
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

void Source::ReadEvents(PollResult& result) {
    for (const fs::path& file : FilesEndingIn(dir_, ".event")) {
        const std::string name = file.filename().string();
        uint64_t& offset = eventOffsets_[name];
        offset = ReadLines(file, offset, [&](std::string_view line) {
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.empty())
                return;
            EventLine e{++eventSeq_, name, std::string(line)};
            events_.push_back(e);
            if (events_.size() > EventsKept)
                events_.pop_front();
            if (!first_)
                result.NewEvents.push_back(std::move(e));
        });
    }
}

PollResult Source::Poll() {
    PollResult result;
    result.Lines = follower_->Poll();
    if (result.Lines > 0 || first_) {
        const std::vector<fs::path> logs = FilesEndingIn(dir_, ".log");
        if (!logs.empty()) {
            for (Record& r : TailRecords(logs.back(), first_ ? FirstTailBytes : TailBytes))
                if (!last_ || r.TimeMs > last_->TimeMs) {
                    last_ = r;
                    result.NewRecords.push_back(std::move(r));
                }
        }
    }
    ReadEvents(result);
    first_ = false;
    return result;
}

std::optional<Report> Source::Analyse(std::string& why) {
    try {
        return report::AnalyseRun(follower_->Logs(), options_);
    } catch (const report::ReportError& e) {
        why = e.what();
        return std::nullopt;
    }
}

} // namespace web
