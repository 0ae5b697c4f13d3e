// The adapter between pendulum-web and the run model: follows the folder, hands on its records and
// event facts, and measures the run.
#include "web_source.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace web {

namespace fs = std::filesystem;

namespace {

constexpr int64_t DaysTo2000 = 10957; // 1970-01-01 to 2000-01-01
constexpr int64_t FirstSliceMs = 100; // of reading at a time before requests get the lock

// Civil date to days since 1970 (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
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

Source::Source(fs::path dir, report::AnalysisOptions options, Handlers handlers)
    : options_(std::move(options)), handlers_(std::move(handlers)),
      follower_(std::move(dir), run::Handlers{[this](const Record& r) {
                                                  if (handlers_.OnRecord)
                                                      handlers_.OnRecord(r, news_);
                                              },
                                              [this](const run::Event& e) {
                                                  events_.push_back(e);
                                                  if (events_.size() > EventsKept)
                                                      events_.pop_front();
                                                  if (handlers_.OnEvent)
                                                      handlers_.OnEvent(e, news_);
                                              }}) {}

void Source::TakeSamples(std::vector<Sample>& into) {
    std::vector<Sample>& held = follower_.Logs().Samples;
    if (into.empty())
        into.swap(held); // the first reading's millions, without a copy
    else
        into.insert(into.end(), held.begin(), held.end());
    held.clear();
}

report::ParsedLogs Source::Counts() const {
    report::ParsedLogs counts;
    const report::ParsedLogs& logs = follower_.Logs();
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

int64_t Source::Poll() {
    // The first reading of a long run takes seconds: a slice at a time, no news yet.
    news_ = follower_.CaughtUp();
    return follower_.Poll(news_ ? std::nullopt : std::optional<int64_t>(FirstSliceMs));
}

std::optional<Report> Analyse(report::ParsedLogs& logs, const AnalysisOptions& options, std::string& why) {
    try {
        return report::AnalyseRun(logs, options);
    } catch (const report::ReportError& e) {
        why = e.what();
        return std::nullopt;
    }
}

} // namespace web
