// pendulum-web over real log folders on loopback: the state against the report's own numbers, the
// event stream, alerts, and requests meant to harm it.
#include "logging/data_record.h"
#include "logging/event_texts.h"
#include "report_options.h"
#include "support/test_support.h"
#include "web/web_fixture.h"
#include "web_json.h"
#include "web_options.h"

#include "run_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace webtest;

namespace {

// An alert command for a test: a shell script of body, made executable.
void Script(const fs::path& file, const std::string& body) {
    std::ofstream(file) << "#!/bin/sh\n" << body;
    fs::permissions(file, fs::perms::owner_all);
}

std::string Member(const std::string& json, const std::string& name) {
    const size_t at = json.find("\"" + name + "\":");
    if (at == std::string::npos)
        return "<missing " + name + ">";
    const size_t from = at + name.size() + 3;
    return json.substr(from, json.find_first_of(",}", from) - from);
}

web::ModelOptions Options(const fs::path& dir) {
    web::ModelOptions o;
    o.Dir = dir;
    o.PollSeconds = 0.1;
    return o;
}

// A connection opened without waiting for the server to take it (a full backlog would hold each
// connect for its timeout) that sends half a request if it got through at once, and then hangs.
class HalfOpen {
public:
    HalfOpen(int port, std::string_view half) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
            return;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 5) == 1 && (p.revents & POLLOUT))
            sent_ = ::send(fd_, half.data(), half.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(half.size());
    }
    HalfOpen(HalfOpen&& o) noexcept : fd_(std::exchange(o.fd_, -1)), sent_(o.sent_) {}
    HalfOpen(const HalfOpen&) = delete;
    HalfOpen& operator=(const HalfOpen&) = delete;
    HalfOpen& operator=(HalfOpen&&) = delete;
    ~HalfOpen() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Sent() const { return sent_; }

private:
    int fd_;
    bool sent_ = false;
};

} // namespace

TEST(WebState, GivesTheReportsOwnNumbersForTheSameLogs) {
    TempWorkDir tmp;
    const std::string cmd =
        fmt::format("{} {} 1.5 --minor 5 >/dev/null", PENDULUM_SYNTH_PATH, (tmp.Path() / "logs").string());
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(tmp.Path() / "logs"))
        files.push_back(e.path());
    // The console's first record comes before its averages have filled: angle 0.
    std::sort(files.begin(), files.end());
    {
        std::ifstream in(files.front());
        std::string text, line;
        bool done = false;
        while (std::getline(in, line)) {
            if (!done && line.find("**") == std::string::npos) {
                // Field 0 is the stamp, then the columns in order.
                size_t from = 0;
                for (int comma = 0; comma <= static_cast<int>(record::Column::Angle); ++comma)
                    from = line.find(',', from) + 1;
                const size_t to = line.find(',', from);
                line.replace(from, to - from, std::string(to - from - 1, ' ') + "0");
                done = true;
            }
            text += line + "\n";
        }
        std::ofstream(files.front()) << text;
    }
    const report::ParsedLogs logs = run::ReadLogs(files, &MachineZone());
    report::AnalysisOptions analysis;
    analysis.LatitudeDeg = 52;
    report::RunMeasure measure(analysis);
    for (const report::Sample& x : logs.Samples)
        measure.Add(x);
    const report::RunReport expected = measure.Result();

    web::ModelOptions o = Options(tmp.Path() / "logs");
    o.Analysis = analysis;
    Running web(o, false);
    const std::string answer = Get(web.Port(), "/api/state");
    ASSERT_EQ(StatusOf(answer), 200) << answer.substr(0, 300);
    const std::string json = answer.substr(answer.find("\r\n\r\n") + 4);
    EXPECT_EQ(Member(json, "records"), std::to_string(expected.RecordCount));
    EXPECT_EQ(Member(json, "first_record"), web::JsonString(web::Rfc3339(expected.FromMs, MachineZone())));
    EXPECT_EQ(Member(json, "last_record"), web::JsonString(web::Rfc3339(expected.ToMs, MachineZone())));
    EXPECT_EQ(Member(json, "measured"), web::JsonNumber(expected.Fit.Rate));
    EXPECT_EQ(Member(json, "error"), web::JsonNumber(expected.Fit.StdError));
    EXPECT_EQ(Member(json, "airy"), web::JsonNumber(expected.Airy.Rate));
    EXPECT_EQ(Member(json, "corrected"), web::JsonNumber(expected.Corrected.Rate));
    EXPECT_EQ(Member(json, "given"), "52");
    const auto& implied = expected.Final.Implied;
    ASSERT_TRUE(implied);
    EXPECT_EQ(Member(json, "implied"), web::JsonNumber(implied->Degrees));
    // The turn since the run settled is the unwrapped angle's, and the last angle is the last record's.
    const report::SeriesView s = measure.Samples().Snapshot();
    ASSERT_EQ(s.front().Angle, 0);
    const auto settled = std::find_if(s.begin(), s.end(),
                                      [](const report::Sample& x) { return x.Has(report::Sample::Settled); });
    ASSERT_NE(settled, s.end());
    EXPECT_EQ(Member(json, "turn_deg"), web::JsonNumber(s.back().Degrees() - settled->Degrees()));
    EXPECT_EQ(Member(json, "angle_deg"), web::JsonNumber(s.back().Angle));
    EXPECT_EQ(Member(json, "no_data"), "true"); // the synthetic run lies in the past
    EXPECT_NE(json.find("\"kind\":\"no_data\""), std::string::npos);

    // The series: at most the points asked for, each bucket's extremes kept.
    const std::string series =
        Get(web.Port(), "/api/series?from=2025-02-03T08:00:00&to=2025-02-03T20:00&points=100");
    ASSERT_EQ(StatusOf(series), 200);
    const std::string v = series.substr(series.find("\"amplitude\":{\"t\":[") + 18);
    EXPECT_LE(std::count(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.find(']')), ','), 99);
}

// The analysis of a run followed as it grows equals a fresh one of the same files: lines appended
// to a log, a line still being written (left until its end comes), a log added to the folder.
TEST(WebState, AfterAppendsAndANewLogEqualsAFreshAnalysis) {
    TempWorkDir tmp;
    const fs::path dir = tmp.Path() / "logs";
    const std::string cmd = fmt::format("{} {} 1.2 >/dev/null", PENDULUM_SYNTH_PATH, dir.string());
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    web::ModelOptions o = Options(dir);
    o.Analysis.LatitudeDeg = 52;
    web::Model model(o);
    model.Step();
    const std::string before = model.StateJson();
    const int64_t last = *web::ParseIso(Member(before, "last_record").substr(1, 19));
    const int64_t records = std::stoll(Member(before, "records"));

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::ofstream(files.back(), std::ios::app) << Stamp(last + 9000) << RecordBody(40) << "\n"
                                               << Stamp(last + 18000) << RecordBody(41).substr(0, 30);
    model.Step();
    EXPECT_EQ(Member(model.StateJson(), "records"), std::to_string(records + 1));
    std::ofstream(files.back(), std::ios::app) << RecordBody(41).substr(30) << "\n";
    files.push_back(dir / (SetName(last + 101'000) + ".log")); // a later set
    WriteLog(files.back(), last + 200'000, 12, 9000);
    report::ParsedLogs logs = run::ReadLogs(files, &MachineZone());
    const report::RunReport expected = report::AnalyseRun(logs, o.Analysis);
    // The run is measured again at most every 2 s, later when measuring it costs more.
    std::string json;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(200))) {
        model.Step();
        json = model.StateJson();
        if (Member(json, "measured") == web::JsonNumber(expected.Fit.Rate))
            break;
    }
    EXPECT_EQ(Member(json, "records"), std::to_string(records + 14));
    EXPECT_EQ(Member(json, "records"), std::to_string(expected.RecordCount));
    EXPECT_EQ(Member(json, "last_record"), web::JsonString(web::Rfc3339(expected.ToMs, MachineZone())));
    EXPECT_EQ(Member(json, "measured"), web::JsonNumber(expected.Fit.Rate));
    EXPECT_EQ(Member(json, "error"), web::JsonNumber(expected.Fit.StdError));
    EXPECT_EQ(Member(json, "airy"), web::JsonNumber(expected.Airy.Rate));
    EXPECT_EQ(Member(json, "corrected"), web::JsonNumber(expected.Corrected.Rate));
    EXPECT_EQ(Member(json, "corrected_error"), web::JsonNumber(expected.Corrected.StdError));
}

// One folder, one meaning: a stray log that sorts after the console's, a record of a clock far ahead,
// an hour of a clock reset to 2000 and records an hour back give the page the report's own last record,
// count and rates, and the page still sees the records stop.
TEST(WebState, AFolderWithStraysAndWrongClocksReadsAsTheReportReadsIt) {
    TempWorkDir tmp;
    const fs::path dir = tmp.Path() / "logs";
    fs::create_directory(dir);
    constexpr int64_t Interval = 1000, Count = 7200;
    const int64_t now = web::NowMs(), start = now - 500 - (Count - 1) * Interval;
    const fs::path log = dir / (SetName(start) + ".log");
    auto angle = [](int64_t dt) {
        const double deg = 30 - 11.85 * static_cast<double>(dt) / 3'600'000;
        return static_cast<int>(std::lround(deg - 360 * std::floor((deg + 180) / 360)));
    };
    {
        std::ofstream out(log);
        out << Stamp(start) << "** v 2024-08-08\n";
        for (int64_t i = 0; i < Count; ++i) {
            const int64_t t = start + i * Interval;
            out << Stamp(t) << RecordBody(angle(t - start)) << "\n";
            if (i == 1000)
                out << Stamp(web::ParseIso("2099-06-01T12:00:00").value()) << RecordBody(angle(0)) << "\n";
            if (i == 2000)
                for (int64_t k = 0; k < 3600; ++k)
                    out << Stamp(web::ParseIso("2000-01-01T00:00:00").value() + k * Interval)
                        << RecordBody(angle(0)) << "\n";
            if (i == 6000)
                for (int64_t k = 0; k < 5; ++k)
                    out << Stamp(t - 3'600'000 + 300 + k * Interval)
                        << RecordBody(angle(t - start - 3'600'000)) << "\n";
        }
    }
    WriteLog(dir / "notes.log", now + 3'600'000, 50, Interval);

    report::ParsedLogs logs = run::ReadLogs({log});
    ASSERT_EQ(logs.ClockFaultRecords, 3600);
    ASSERT_EQ(logs.Outliers.Count(), 1);
    report::AnalysisOptions analysis;
    analysis.LatitudeDeg = 52;
    const report::RunReport expected = report::AnalyseRun(logs, analysis);
    ASSERT_EQ(expected.RecordCount, Count + 5);

    web::ModelOptions o = Options(dir);
    o.Analysis = analysis;
    Running web(o, false);
    std::string json = web.Model().StateJson();
    EXPECT_EQ(Member(json, "records"), std::to_string(expected.RecordCount));
    EXPECT_EQ(Member(json, "last_record"), web::JsonString(web::Rfc3339(expected.ToMs, MachineZone())));
    EXPECT_EQ(Member(json, "angle_deg"), std::to_string(angle(expected.ToMs - start)));
    EXPECT_EQ(Member(json, "measured"), web::JsonNumber(expected.Fit.Rate));
    EXPECT_EQ(Member(json, "error"), web::JsonNumber(expected.Fit.StdError));
    EXPECT_EQ(Member(json, "corrected"), web::JsonNumber(expected.Corrected.Rate));
    // Units as the page shows them: seconds, hectopascals.
    EXPECT_EQ(Member(json, "interval_s"), "1");
    EXPECT_EQ(Member(json, "pressure_hpa"), "1013.2");
    EXPECT_EQ(Member(json, "no_data"), "false");
    // No record for three intervals: the page says so.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    web.Model().Step();
    json = web.Model().StateJson();
    EXPECT_EQ(Member(json, "no_data"), "true");
    EXPECT_NE(json.find("\"kind\":\"no_data\""), std::string::npos) << json;
}

TEST(WebEvents, SendsANewRecordAndEventLineAsTheyReachTheLogs) {
    TempWorkDir tmp;
    const int64_t now = web::NowMs();
    const std::string set = SetName(now - 600'000);
    WriteLog(tmp.Path() / (set + ".log"), now - 1000, 60, 10'000);
    Running web(Options(tmp.Path()));
    Socket events(web.Port());
    ASSERT_TRUE(events.Send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_NE(events.Receive("retry:").find("text/event-stream"), std::string::npos);

    // The first reading of the folder is the past; only what comes after it is news.
    while (Member(web.Model().StateJson(), "records") != "60")
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto sent = std::chrono::steady_clock::now();
    std::ofstream(tmp.Path() / (set + ".log"), std::ios::app)
        << Stamp(web::NowMs()) << RecordBody(-77) << "\n";
    const std::string got = events.Receive("\"angle_deg\":-77");
    EXPECT_NE(got.find("event: record"), std::string::npos) << got;
    EXPECT_NE(got.find("\"angle_deg\":-77"), std::string::npos) << got;
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));

    // A log added to the folder later (the next day's, a new set) is followed as well.
    const auto added = std::chrono::steady_clock::now();
    std::ofstream(tmp.Path() / (SetName(web::NowMs()) + ".log"))
        << Stamp(web::NowMs()) << RecordBody(-78) << "\n";
    EXPECT_NE(events.Receive("\"angle_deg\":-78").find("\"angle_deg\":-78"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - added, std::chrono::seconds(2));

    std::ofstream(tmp.Path() / (set + ".event"), std::ios::app) << Stamp(web::NowMs()) << ": Drive on \xff\n";
    const std::string line = events.Receive("Drive on");
    EXPECT_NE(line.find("event: event"), std::string::npos) << line;
    EXPECT_NE(line.find("Drive on \xef\xbf\xbd"), std::string::npos) << line; // no valid UTF-8 byte
}

TEST(WebAlerts, StartAndEndWithTheConditionAndRunTheCommandWithoutAShell) {
    TempWorkDir tmp;
    const fs::path script = tmp.Path() / "alert.sh", said = tmp.Path() / "said";
    Script(script,
           std::string("printf '%s|' \"$@\" >> ") + said.string() + "\necho >> " + said.string() + "\n");
    fs::create_directory(tmp.Path() / "logs");
    const int64_t now = web::NowMs();
    const fs::path log = tmp.Path() / "logs" / (SetName(now - 30'000) + ".log");
    WriteLog(log, now - 1000, 30, 1000);
    std::ofstream(log, std::ios::app)
        << Stamp(now - 500) << RecordBody(10, 13 | 0x1000 | 0x2000, 120) << "\n"; // Self Reset, Self Resync

    web::ModelOptions o = Options(tmp.Path() / "logs");
    o.Alerts.Command = script.string();
    o.Alerts.TellGapMs = 0; // every change told, as soon as the kind's last command has exited
    web::Model model(o);
    model.Step();
    std::string state = model.StateJson();
    for (const char* kind : {"amplitude", "self_reset", "self_resync"})
        EXPECT_NE(state.find(fmt::format("\"kind\":\"{}\"", kind)), std::string::npos) << kind << state;
    EXPECT_EQ(Member(state, "no_data"), "false");
    std::ofstream(log, std::ios::app) << Stamp(web::NowMs()) << RecordBody(11) << "\n";
    model.Step();
    state = model.StateJson();
    EXPECT_EQ(state.find("\"kind\":\"amplitude\""), std::string::npos) << state;
    // No record for three intervals of a second: no data.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    model.Step();
    EXPECT_EQ(Member(model.StateJson(), "no_data"), "true");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ifstream in(said);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("start|amplitude|warning|amplitude 120 mm, below 184 mm|"), std::string::npos)
        << text;
    EXPECT_NE(text.find("end|amplitude|warning|"), std::string::npos) << text;
    // The lamps that stay lit, by the console's names and the guide's meaning.
    EXPECT_NE(text.find("start|self_resync|warning|Self Resync: the board re-synchronised by itself"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("start|self_reset|warning|Self Reset: the board restarted by itself"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("start|no_data|critical|no data for "), std::string::npos) << text;
}

// A command that hangs under an amplitude that flaps: one child, ended at its timeout and said so once,
// nothing more within the minute, then the final state; what still runs is ended when the alerts go.
TEST(WebAlerts, AHangingCommandRunsOnceForAFlappingKindAndIsEndedAtItsTimeout) {
    TempWorkDir tmp;
    const fs::path script = tmp.Path() / "hang.sh", told = tmp.Path() / "told";
    Script(script, std::string("echo \"$$ $1 $2\" >> ") + told.string() + "\nsleep 300\n");
    auto pidOf = [](const std::string& line) { return static_cast<pid_t>(std::atoi(line.c_str())); };
    auto gone = [](pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; };
    web::AlertOptions o;
    o.Command = script.string();
    o.CommandTimeoutS = 1;
    auto alerts = std::make_unique<web::Alerts>(o);
    web::AlertInputs in;
    in.NowMs = 1'000'000'000;
    auto flap = [&](int i) {
        in.NowMs += 50;
        in.AmplitudeMm = i % 2 ? 230 : 100;
        alerts->Update(in);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    };

    const fs::path errors = tmp.Path() / "stderr";
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    // Within 40 s of the records' time, flapping every 50 ms: the one start's command ends at its
    // timeout, a second of the wall clock.
    bool ended = false;
    int i = 0;
    for (; i < 600 && !ended; ++i) {
        flap(i);
        const std::vector<std::string> lines = ReadLines(told);
        ended = lines.size() == 1 && gone(pidOf(lines[0]));
    }
    for (const int last = i + 10; i < last; ++i)
        flap(i);
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    EXPECT_TRUE(ended) << ReadAll(told);
    std::vector<std::string> lines = ReadLines(told);
    ASSERT_EQ(lines.size(), 1u) << ReadAll(told);
    EXPECT_NE(lines[0].find(" start amplitude"), std::string::npos) << lines[0];
    const std::vector<std::string> said = ReadLines(errors);
    ASSERT_EQ(said.size(), 1u) << ReadAll(errors);
    EXPECT_NE(said[0].find("amplitude"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(script.string()), std::string::npos) << said[0];

    // A minute after the start the amplitude is fine: its end is told, and hangs as well.
    in.NowMs += 60'000;
    in.AmplitudeMm = 230;
    for (int wait = 0; wait < 200 && (lines = ReadLines(told)).size() < 2; ++wait) {
        alerts->Update(in);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_EQ(lines.size(), 2u) << ReadAll(told);
    EXPECT_NE(lines[1].find(" end amplitude"), std::string::npos) << lines[1];
    EXPECT_FALSE(gone(pidOf(lines[1])));
    alerts.reset();
    EXPECT_TRUE(gone(pidOf(lines[1])));
}

// The command hears of a kind at most once a minute: a start, then only the state that differs from
// the one last told when the minute has passed, by the records' time, also after the clock went back.
TEST(WebAlerts, AFlappingKindIsToldOnceAMinuteAndItsFinalStateAfter) {
    using Steps = std::vector<std::pair<int, bool>>; // seconds after the first, whether the amplitude is low
    auto flapping = [](bool lowAtTheEnd) {
        Steps steps;
        for (int s = 0; s < 58; s += 2)
            steps.emplace_back(s, s % 4 == 0);
        steps.emplace_back(61, lowAtTheEnd);
        return steps;
    };
    struct Case {
        const char* What;
        Steps Inputs;
        std::vector<std::string> Told;
    };
    const std::vector<Case> cases = {
        {"flapping, low at the end: the one start stands", flapping(true), {"start amplitude"}},
        {"flapping, fine at the end: its end after the minute",
         flapping(false),
         {"start amplitude", "end amplitude"}},
        {"the clock set back an hour: the end is not held for an hour",
         {{0, true}, {1, false}, {-3599, false}},
         {"start amplitude", "end amplitude"}},
    };
    for (const Case& c : cases) {
        TempWorkDir tmp;
        const fs::path script = tmp.Path() / "alert.sh", told = tmp.Path() / "told",
                       pids = tmp.Path() / "pids";
        Script(script,
               std::string("echo \"$1 $2\" >> ") + told.string() + "\necho $$ >> " + pids.string() + "\n");
        web::AlertOptions o;
        o.Command = script.string();
        web::Alerts alerts(o);
        web::AlertInputs in;
        for (size_t i = 0; i < c.Inputs.size(); ++i) {
            in.NowMs = 1'000'000'000 + c.Inputs[i].first * 1000;
            in.AmplitudeMm = c.Inputs[i].second ? 100 : 230;
            alerts.Update(in);
            // The start's command has exited and been reaped: what follows is held by the minute alone.
            for (int wait = 0; i == 0 && wait < 200; ++wait) {
                const std::vector<std::string> started = ReadLines(pids);
                if (started.size() == 1 && ::kill(std::atoi(started[0].c_str()), 0) != 0 && errno == ESRCH)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
                alerts.Update(in);
            }
        }
        // The last state's tell waits for the command before it to exit.
        for (int wait = 0; wait < 200 && ReadLines(told).size() < c.Told.size(); ++wait) {
            alerts.Update(in);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        for (int more = 0; more < 10; ++more) {
            alerts.Update(in);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_EQ(ReadLines(told), c.Told) << c.What;
    }
}

// Heap blocks every few minutes for a day never push the operator's actions out of the event log: the
// oldest Heap blocks go first, and the log's lines are counted without them.
TEST(WebEvents, HeapBlocksNeverCrowdOutTheOperatorsLines) {
    TempWorkDir tmp;
    const fs::path dir = tmp.Path() / "logs";
    fs::create_directory(dir);
    const int64_t now = web::NowMs();
    const std::string set = SetName(now - 900'000);
    WriteLog(dir / (set + ".log"), now - 500, 3, 100);
    auto line = [](int64_t t, std::string_view m) { return Stamp(t) + ": " + std::string(m) + "\n"; };
    {
        std::ofstream ev(dir / (set + ".event"));
        ev << line(now - 900'000, "bob touched by a visitor") << line(now - 899'000, "Talk Off");
        for (int i = 0; i < 400; ++i) {
            const int64_t t = now - 800'000 + i * 1000;
            ev << line(t, "Change found in Heap properties:");
            for (int k = 0; k < 5; ++k)
                ev << line(t, "MaxHeapSize  was:          0 diff: -1000000");
        }
    }
    web::Model model(Options(dir));
    model.Step();
    const std::string log = model.EventsJson(50);
    EXPECT_NE(log.find("bob touched by a visitor"), std::string::npos);
    EXPECT_NE(log.find("\"kind\":\"talk_off\""), std::string::npos);
    EXPECT_NE(log.find("\"kind\":\"heap\""), std::string::npos);
}

// The console's event log speaks first: missed passes from its lines (more than the limit, every kind
// counted), the amplitude against the set-point of its last parameter block, and a Talk Off that
// explains the silence of the log instead of raising an alert.
TEST(WebAlerts, ComeFromTheConsolesOwnFacts) {
    TempWorkDir tmp;
    const fs::path dir = tmp.Path() / "logs";
    fs::create_directory(dir);
    const int64_t now = web::NowMs();
    const std::string set = SetName(now - 2 * 3'600'000);
    // 160 mm: below 0.8 of the default 230, above 0.8 of the logged 180.
    WriteLog(dir / (set + ".log"), now - 500, 30, 1000);
    std::ofstream(dir / (set + ".log"), std::ios::app) << Stamp(now - 200) << RecordBody(10, 13, 160) << "\n";
    auto line = [](int64_t t, std::string_view m) { return Stamp(t) + ": " + std::string(m) + "\n"; };
    {
        std::ofstream ev(dir / (set + ".event"));
        ev << line(now - 40'000, "** v 2024-08-08") << line(now - 40'000, "Changed Settings")
           << line(now - 40'000, "SetPoint_Amplitude_mm:  230")
           << line(now - 40'000, "****************************************") << line(now - 39'000, "Talk On")
           << line(now - 30'000, "Changed Settings") << line(now - 30'000, "SetPoint_Amplitude_mm:  180")
           << line(now - 30'000, "****************************************");
        // Ten misses of every kind but an hour old, then ten in the hour: not more than ten.
        for (int i = 0; i < 10; ++i)
            ev << line(now - 2 * 3'600'000 + i, "Center Pass Missed");
        for (int i = 0; i < 4; ++i)
            ev << line(now - 20'000 + i, "Center Pass Missed") << line(now - 19'000 + i, "Missed Rim_1");
        ev << line(now - 18'000, "Missed Rim_2") << line(now - 18'000, "Missed Rim_2");
    }
    web::ModelOptions o = Options(dir);
    web::Model model(o);
    model.Step();
    std::string state = model.StateJson();
    EXPECT_EQ(Member(state, "set_point_mm"), "180") << state;
    EXPECT_EQ(state.find("\"kind\":\"amplitude\""), std::string::npos) << state;
    EXPECT_EQ(state.find("\"kind\":\"missed\""), std::string::npos) << state;
    EXPECT_EQ(Member(state, "link"), "\"talking\"") << state;

    // One more rim 2 miss makes eleven in the hour.
    std::ofstream(dir / (set + ".event"), std::ios::app) << line(web::NowMs(), "Missed Rim_2");
    model.Step();
    state = model.StateJson();
    EXPECT_NE(state.find("11 missed passes in the last hour (centre 4, rim 1 4, rim 2 3)"), std::string::npos)
        << state;

    // The operator stops the link: shown, no alert, and the silence after it no no-data alert.
    std::ofstream(dir / (set + ".event"), std::ios::app) << line(web::NowMs(), "Talk Off");
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    model.Step();
    state = model.StateJson();
    EXPECT_EQ(Member(state, "link"), "\"off\"") << state;
    EXPECT_NE(Member(state, "link_since"), "null") << state;
    EXPECT_EQ(state.find("\"kind\":\"no_data\""), std::string::npos) << state;
    EXPECT_EQ(state.find("\"kind\":\"talk_off\""), std::string::npos) << state;

    // Asked for, Talk Off is an alert too.
    o.Alerts.AlertOnTalkOff = true;
    web::Model asked(o);
    asked.Step();
    EXPECT_NE(asked.StateJson().find("\"kind\":\"talk_off\""), std::string::npos);
}

TEST(WebSafety, AnswersBadRequestsWithoutHarmAndGoesOnServing) {
    TempWorkDir tmp;
    WriteLog(tmp.Path() / (SetName(web::NowMs()) + ".log"), web::NowMs(), 30, 1000);
    Running web(Options(tmp.Path()));
    const std::string big(1 << 20, 'a');
    struct Case {
        const char* What;
        std::string Request;
        int Status = 0; // 0: any refusal
    };
    const std::vector<Case> cases = {
        {"dot segments", "GET /../../etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"},
        {"encoded dot segments",
         "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"},
        {"encoded slash in an asset",
         "GET /assets/..%2f..%2fetc%2fpasswd HTTP/1.1\r\nConnection: close\r\n\r\n"},
        {"page as an asset", "GET /assets/index.html HTTP/1.1\r\nConnection: close\r\n\r\n"},
        {"bad series time", "GET /api/series?from=yesterday HTTP/1.1\r\nConnection: close\r\n\r\n"},
        {"too many points", "GET /api/series?points=99999999 HTTP/1.1\r\nConnection: close\r\n\r\n"},
        {"unknown method", "BREW / HTTP/1.1\r\nConnection: close\r\n\r\n"},
        {"no HTTP at all", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n"},
        {"1 MB header", "GET / HTTP/1.1\r\nX-Big: " + big + "\r\nConnection: close\r\n\r\n"},
        {"1 MB body", fmt::format("POST / HTTP/1.1\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                                  big.size(), big)},
        // Announced, not sent: a body the server refuses unread would otherwise reset the connection
        // under its answer.
        {"a body to a page",
         fmt::format("GET / HTTP/1.1\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", big.size()), 413},
        {"a chunked body",
         "GET /api/state HTTP/1.1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
         "5\r\nhello\r\n0\r\n\r\n",
         413},
        // A %00 would cut the path at the asset's name; the address is the unknown one it is.
        {"a NUL in a path",
         "GET /assets/app.js%00.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 404},
        {"a NUL in a value",
         "GET /api/v1/series?points=2000%00x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 400},
        {"two lengths",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nContent-Length: 4\r\nConnection: "
         "close\r\n\r\n",
         400},
        // A page of another site whose name that site's DNS points here, read by a visitor's browser.
        {"another site's name",
         "GET /api/v1/state HTTP/1.1\r\nHost: rebind.example:8080\r\nConnection: close\r\n\r\n", 421},
    };
    for (const Case& c : cases) {
        const std::string answer = Request(web.Port(), c.Request);
        const int status = StatusOf(answer);
        if (c.Status)
            EXPECT_EQ(status, c.Status) << c.What << ": " << answer.substr(0, 200);
        else
            EXPECT_TRUE(status == 0 || (status >= 400 && status < 500))
                << c.What << ": " << answer.substr(0, 200);
        EXPECT_EQ(answer.find("root:"), std::string::npos) << c.What;
        EXPECT_EQ(StatusOf(Get(web.Port(), "/")), 200) << "after " << c.What;
    }

    // Connections that send half a request and wait: the page is served while some hang; more
    // than the server holds are left to the kernel's backlog or refused, and once they go away the
    // page is served again. A thousand of them need more descriptors than the default soft limit.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);
    std::vector<HalfOpen> idle;
    for (int i = 0; i < 1000; ++i) {
        idle.emplace_back(web.Port(), "GET / HTTP/1.1\r\nHost:");
        if (i == 4) {
            EXPECT_EQ(StatusOf(Get(web.Port(), "/api/state")), 200) << "beside 5 half-open connections";
        }
    }
    EXPECT_GT(std::count_if(idle.begin(), idle.end(), [](const HalfOpen& h) { return h.Sent(); }), 5);
    idle.clear();
    const auto start = std::chrono::steady_clock::now();
    std::string answer;
    while (StatusOf(answer = Get(web.Port(), "/")) != 200 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(StatusOf(answer), 200);
    EXPECT_NE(answer.find("<canvas id=\"dial\""), std::string::npos);
}

// The names a request may call the server by: its addresses, localhost and the names it was given.
TEST(WebSafety, AnswersOnlyToItsOwnAddressesAndNames) {
    TempWorkDir tmp;
    WriteLog(tmp.Path() / (SetName(web::NowMs()) + ".log"), web::NowMs(), 30, 1000);
    web::ServerOptions named;
    named.Names = {"Pendulum.Museum.example"};
    Running web(Options(tmp.Path()), false, named);
    const std::vector<std::pair<std::string, int>> cases = {
        {"127.0.0.1", 200},
        {"127.0.0.1:8080", 200},
        {"localhost:8080", 200},
        {"[::1]:8080", 200},
        {"192.0.2.7", 200},
        {"pendulum.museum.example", 200},
        {"PENDULUM.MUSEUM.EXAMPLE:443", 200},
        {"museum.example", 421},
        {"pendulum.museum.example.evil", 421},
    };
    for (const auto& [host, status] : cases)
        EXPECT_EQ(StatusOf(Request(web.Port(), fmt::format("GET /api/v1/state HTTP/1.1\r\nHost: {}\r\n"
                                                           "Connection: close\r\n\r\n",
                                                           host))),
                  status)
            << host;
}

// Clients that send half a request and wait, or trickle it a byte at a time, each hold a socket: with
// every connection the server takes held so, the page is served again once their heads are overdue.
TEST(WebSafety, SlowAndIdleClientsAreEndedByTheHeadsDeadline) {
    TempWorkDir tmp;
    WriteLog(tmp.Path() / (SetName(web::NowMs() - 29'000) + ".log"), web::NowMs(), 30, 1000);
    web::ServerOptions small; // deadlines as shipped
    small.MaxConnections = 100;
    Running web(Options(tmp.Path()), true, small);
    std::vector<HalfOpen> idle;
    for (int i = 0; i < 50; ++i)
        idle.emplace_back(web.Port(), "GET / HTTP/1.1\r\nHost:");
    std::vector<std::unique_ptr<Socket>> trickling;
    for (int i = 0; i < 50; ++i) {
        trickling.push_back(std::make_unique<Socket>(web.Port(), 50));
        trickling.back()->Send("GET / HTTP/1.1\r\n");
    }
    const auto start = std::chrono::steady_clock::now();
    std::string answer;
    std::vector<bool> ended(trickling.size());
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(40)) {
        for (size_t i = 0; i < trickling.size(); ++i) {
            char b = 0;
            ended[i] =
                ended[i] || !trickling[i]->Send("X") || ::recv(trickling[i]->Fd(), &b, 1, MSG_DONTWAIT) == 0;
        }
        if (StatusOf(answer = Get(web.Port(), "/")) == 200 &&
            std::count(ended.begin(), ended.end(), true) == 50)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(StatusOf(answer), 200);
    EXPECT_EQ(std::count(ended.begin(), ended.end(), true), 50) << "trickling heads not ended";
}

// One address that opens every connection it can (idle ones, reopened as the server closes them) gets
// its share and no more: a client from another address is served at once.
TEST(WebSafety, OneAddressCannotTakeEveryConnection) {
    TempWorkDir tmp;
    WriteLog(tmp.Path() / (SetName(web::NowMs() - 29'000) + ".log"), web::NowMs(), 30, 1000);
    web::ServerOptions small;
    small.MaxConnections = 64;
    Running web(Options(tmp.Path()), true, small);
    std::vector<std::unique_ptr<Socket>> flood;
    for (int i = 0; i < 80; ++i) {
        flood.push_back(std::make_unique<Socket>(web.Port(), 200));
        flood.back()->Send("GET / HTTP/1.1\r\nHost:");
    }
    // Those past its share are closed by the server or wait in the kernel's queue; another address is
    // answered beside them.
    for (int probe = 0; probe < 5; ++probe) {
        Socket other(web.Port(), 1000, INADDR_LOOPBACK + 1); // 127.0.0.2
        ASSERT_TRUE(other.Connected());
        other.Send("GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(StatusOf(other.Receive()), 200) << "probe " << probe;
    }
}

// Headers by the megabyte fill one connection's fixed room and are refused: memory stays bounded.
TEST(WebSafety, AFloodOfHeadersLeavesMemoryBounded) {
    TempWorkDir tmp;
    Running web(Options(tmp.Path()));
    auto residentKb = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmRSS:"))
                return std::atol(line.c_str() + 6);
        return 0L;
    };
    ASSERT_EQ(StatusOf(Get(web.Port(), "/api/state")), 200);
    const long before = residentKb();
    std::string headers;
    for (int i = 0; headers.size() < (1 << 20); ++i)
        headers += fmt::format("X-{}: y\r\n", i);
    std::vector<std::thread> floods;
    for (int c = 0; c < 4; ++c)
        floods.emplace_back([&] {
            Socket s(web.Port());
            s.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            for (int mb = 0; mb < 50 && s.Send(headers); ++mb) {
            }
        });
    for (std::thread& t : floods)
        t.join();
    EXPECT_LT(residentKb() - before, 50 * 1024);
    EXPECT_EQ(StatusOf(Get(web.Port(), "/")), 200);
}

// A log name that is a link (to a secret, say) or a FIFO is never opened, and the refusal is said once.
TEST(WebSafety, ALinkOrFifoAtALogsNameIsNeverRead) {
    TempWorkDir tmp;
    const fs::path dir = tmp.Path() / "logs";
    fs::create_directory(dir);
    const int64_t now = web::NowMs();
    const std::string set = SetName(now - 29'000), next = SetName(now + 60'000);
    WriteLog(dir / (set + ".log"), now, 30, 1000);
    std::ofstream(tmp.Path() / "secret") << Stamp(now) << ": the secret\n";
    fs::create_symlink(tmp.Path() / "secret", dir / (set + ".event"));
    ASSERT_EQ(::mkfifo((dir / (next + ".event")).c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    web::Model model(Options(dir));
    model.Step();
    model.Step();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(model.Take().Records, 30);
    EXPECT_EQ(model.EventsJson(50).find("secret"), std::string::npos);
    for (const std::string& name : {set + ".event", next + ".event"}) {
        const size_t at = said.find(name);
        EXPECT_NE(at, std::string::npos) << said;
        EXPECT_EQ(said.find(name, at + 1), std::string::npos) << "said twice: " << said;
    }
}

// A folder that vanishes is said on stderr and in the state, and so is its return.
TEST(WebSafety, AVanishedFolderIsSaid) {
    TempWorkDir tmp;
    const fs::path dir = tmp.Path() / "logs";
    fs::create_directory(dir);
    WriteLog(dir / (SetName(web::NowMs() - 29'000) + ".log"), web::NowMs(), 30, 1000);
    web::ModelOptions o = Options(dir);
    web::Model model(o);
    testing::internal::CaptureStderr();
    model.Step();
    fs::rename(dir, tmp.Path() / "gone");
    model.Step();
    const std::string problem = model.Take().FolderProblem;
    EXPECT_NE(model.StateJson().find("\"folder_problem\":" + web::JsonString(problem)), std::string::npos);
    fs::rename(tmp.Path() / "gone", dir);
    model.Step();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(problem.find(dir.string()), std::string::npos) << problem;
    EXPECT_NE(said.find(problem), std::string::npos) << said;
    EXPECT_NE(said.find("can be read again"), std::string::npos) << said;
    EXPECT_EQ(model.Take().FolderProblem, "");
    EXPECT_NE(model.StateJson().find("\"folder_problem\":null"), std::string::npos);
}

// A folder that is not there yet (a service started before the console's first run) is said, shown as
// no data rather than a console that talks, and read once it comes.
TEST(WebSafety, AFolderMissingAtTheStartIsWaitedFor) {
    TempWorkDir tmp;
    const fs::path dir = tmp.Path() / "logs";
    web::Model model(Options(dir));
    testing::internal::CaptureStderr();
    model.Step();
    EXPECT_NE(model.Take().FolderProblem, "");
    EXPECT_NE(model.StateJson().find("\"link\":\"no_data\""), std::string::npos) << model.StateJson();
    fs::create_directory(dir);
    WriteLog(dir / (SetName(web::NowMs() - 29'000) + ".log"), web::NowMs(), 30, 1000);
    model.Step();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(model.Take().FolderProblem, "");
    EXPECT_EQ(model.Take().Records, 30);
}

// A second server on a port in use fails to bind, so that no request goes to a server of another folder.
TEST(WebSafety, ASecondServerCannotShareThePort) {
    TempWorkDir tmp;
    Running first(Options(tmp.Path()), false);
    ASSERT_EQ(StatusOf(Get(first.Port(), "/api/state")), 200); // listening
    web::Model other(Options(tmp.Path()));
    web::ServerOptions s;
    s.Port = first.Port();
    web::Server second(other, s);
    EXPECT_FALSE(second.Bind());
}

TEST(WebSafety, BoundsTheEventStreams) {
    TempWorkDir tmp;
    web::ModelOptions o = Options(tmp.Path());
    o.MaxSubscribers = 3;
    Running web(o);
    std::vector<std::unique_ptr<Socket>> streams;
    for (int i = 0; i < 3; ++i) {
        streams.push_back(std::make_unique<Socket>(web.Port()));
        streams.back()->Send("GET /api/events HTTP/1.1\r\n\r\n");
        EXPECT_EQ(StatusOf(streams.back()->Receive("retry:")), 200);
    }
    EXPECT_EQ(StatusOf(Get(web.Port(), "/api/events")), 503);
    EXPECT_EQ(StatusOf(Get(web.Port(), "/api/state")), 200);
}

TEST(WebOptions, ReadsTheCommandLineAndRefusesNonsense) {
    const web::Options o = web::ParseArguments({"--listen", "0.0.0.0:9000", "--latitude", "48.5", "dir"});
    EXPECT_EQ(o.Server.Host, "0.0.0.0");
    EXPECT_EQ(o.Server.Port, 9000);
    EXPECT_EQ(o.Model.Analysis.LatitudeDeg, 48.5);
    EXPECT_EQ(web::ParseArguments({"dir"}).Server.Host, "127.0.0.1"); // loopback unless told
    for (const std::vector<std::string>& bad : {std::vector<std::string>{},
                                                {"--listen", "9000", "d"},
                                                {"--latitude", "north", "d"},
                                                {"--bogus", "d"},
                                                {"a", "b"},
                                                {"--low-amplitude", "2", "d"},
                                                {"--alert-timeout", "0", "d"},
                                                {"--listen", "127.0.0.1:65536", "d"},
                                                {"--threads", "2.5", "d"},
                                                {"--window", "0", "d"},
                                                {"--", "a", "b"}})
        EXPECT_THROW(web::ParseArguments(bad), report::ReportError);
    const web::Options g = web::ParseArguments({"--listen=[::1]:0", "--threads=8", "--", "-dir"});
    EXPECT_EQ(g.Server.Host, "::1");
    EXPECT_EQ(g.Server.Port, 0);
    EXPECT_EQ(g.Server.Threads, 8u);
    EXPECT_EQ(g.Model.Dir, "-dir");
    // The analysis options are the report's own rows: their names, ranges and help.
    report::AnalysisOptions analysis;
    web::Options into;
    const std::vector<cli::Option> rows = web::OptionRows(into);
    for (const cli::Option& shared : report::AnalysisOptionRows(analysis)) {
        SCOPED_TRACE(shared.Name);
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const cli::Option& o) { return o.Name == shared.Name; });
        ASSERT_NE(row, rows.end());
        ASSERT_TRUE(row->Range && shared.Range);
        EXPECT_EQ(row->Range->Text(), shared.Range->Text());
        EXPECT_EQ(row->Help, shared.Help);
    }
    EXPECT_NE(web::UsageText().find("--stale-intervals N"), std::string::npos);
    EXPECT_EQ(web::ParseArguments({"dir"}).Model.Alerts.CommandTimeoutS, 30);
    EXPECT_EQ(web::ParseArguments({"--alert-timeout", "5", "dir"}).Model.Alerts.CommandTimeoutS, 5);
}

// A loss's end says how that loss ended: the console's "Reports again" for one, nothing of an earlier
// loss for one the operator's Talk Off ended.
TEST(WebAlerts, ALossEndedByTalkOffCarriesNoEarlierLossesRecovery) {
    web::ConsoleFacts facts;
    run::EventParser parser;
    std::vector<run::EventFact> f;
    for (const char* line :
         {"25-02-03_07:04:09~ 46: Talk On", "25-02-03_07:05:00~  0: No reports from the controller",
          "25-02-03_07:05:12~300: Reports again after 12.3 s",
          "25-02-03_08:00:00~  0: No reports from the controller", "25-02-03_08:01:00~  0: Talk Off"})
        parser.Line(line, f);
    ASSERT_EQ(f.size(), 5u);
    for (size_t i = 0; i < 3; ++i)
        facts.Add(f[i]);
    EXPECT_EQ(facts.Recovery(), "reports again after 12.3 s");
    facts.Add(f[3]);
    EXPECT_EQ(facts.Link(), web::LinkState::Lost);
    EXPECT_EQ(facts.Recovery(), "");
    facts.Add(f[4]);
    EXPECT_EQ(facts.Link(), web::LinkState::Off);
    EXPECT_EQ(facts.Recovery(), "");
}

// A set-point from a damaged or planted parameter block is no set-point: the last good one holds.
TEST(WebAlerts, ASetPointOutsideTheControllersRangeIsIgnored) {
    web::ConsoleFacts facts;
    run::EventParser parser;
    std::vector<run::EventFact> f;
    for (const char* value : {"211", "-9223372036854775808", "0", "70000"}) {
        parser.Line(fmt::format("25-02-03_07:04:09~ 46: {}", events::SettingsStart), f);
        parser.Line(fmt::format("25-02-03_07:04:09~ 46: SetPoint_Amplitude_mm:  {}", value), f);
        parser.Line(fmt::format("25-02-03_07:04:09~ 46: {}", events::SettingsEnd), f);
    }
    ASSERT_EQ(f.size(), 4u);
    for (const run::EventFact& fact : f) {
        facts.Add(fact);
        EXPECT_EQ(facts.SetPointMm(), 211) << fact.Values.size();
    }
}

// A console that started and was never told to talk says so, unlike one the operator switched off.
TEST(WebAlerts, AConsoleThatNeverTalkedSinceItStartedIsToldApartFromTalkOff) {
    web::ConsoleFacts facts;
    run::EventParser parser;
    std::vector<run::EventFact> f;
    for (const std::string& line :
         {fmt::format("25-02-03_07:04:09~ 46: {}Pendulum console v 1.0", events::MarkStart),
          fmt::format("25-02-03_07:10:00~  0: {}", events::TalkOn),
          fmt::format("25-02-03_08:00:00~  0: {}", events::TalkOff)})
        parser.Line(line, f);
    ASSERT_EQ(f.size(), 3u);
    facts.Add(f[0]);
    EXPECT_EQ(facts.Link(), web::LinkState::Off);
    EXPECT_TRUE(facts.OffSinceStart());
    facts.Add(f[1]);
    EXPECT_FALSE(facts.OffSinceStart());
    facts.Add(f[2]);
    EXPECT_EQ(facts.Link(), web::LinkState::Off);
    EXPECT_FALSE(facts.OffSinceStart());
}

// An alert that still stands is told again once an interval, with how long it has stood; its end says
// how long it stood.
TEST(WebAlerts, AStandingAlertIsToldAgainAndItsEndSaysHowLongItStood) {
    TempWorkDir tmp;
    const fs::path script = tmp.Path() / "tell.sh", told = tmp.Path() / "told";
    Script(script, std::string("echo \"$1|$2|$3|$4\" >> ") + told.string() + "\n");
    web::AlertOptions o;
    o.Command = script.string();
    o.TellGapMs = 0;
    o.RemindAfterMs = 120'000; // two minutes of the records' time
    web::Alerts alerts(o);
    web::AlertInputs in;
    in.NowMs = 1'000'000'000;
    in.AmplitudeMm = 100;
    // Each step lets the last command finish, so that the next may run.
    auto step = [&](int64_t seconds, size_t lines) {
        in.NowMs += seconds * 1000;
        std::vector<std::string> said;
        for (int i = 0; i < 200 && (said = ReadLines(told)).size() < lines; ++i) {
            alerts.Update(in);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        alerts.Tend(in.NowMs);
        return ReadLines(told);
    };
    std::vector<std::string> said = step(0, 1);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].starts_with("start|amplitude|warning|")) << said[0];
    said = step(60, 1); // a minute on: not yet
    EXPECT_EQ(said.size(), 1u) << said.back();
    said = step(61, 2); // two minutes and a second after the start
    ASSERT_EQ(said.size(), 2u);
    EXPECT_TRUE(said[1].starts_with("remind|amplitude|warning|")) << said[1];
    EXPECT_TRUE(said[1].ends_with(" (standing for 2.0 min)")) << said[1];
    said = step(60, 2); // a minute after the reminder: not again
    EXPECT_EQ(said.size(), 2u) << said.back();
    in.AmplitudeMm = 230;
    said = step(30, 3);
    ASSERT_EQ(said.size(), 3u);
    EXPECT_TRUE(said[2].starts_with("end|amplitude|warning|")) << said[2];
    EXPECT_TRUE(said[2].ends_with(" (it stood 3.5 min)")) << said[2];
}

// The turn is told from the run's settled start, never from the console's first records: before the
// averages have settled the page says "settling", then the turn since the first settled record.
TEST(WebState, TheTurnCountsFromTheSettledStartAndNotBefore) {
    TempWorkDir tmp;
    const fs::path dir = tmp.Path() / "logs";
    fs::create_directory(dir);
    const int64_t end = web::NowMs();
    // Two minutes of records turning fast: all within the settling time.
    const fs::path log = dir / (SetName(end - 3'600'000) + ".log");
    WriteLog(log, end - 3'480'000, 120, 1000, 600.0);
    web::Model model(Options(dir));
    model.Step();
    web::Snapshot s = model.Take();
    EXPECT_FALSE(s.TurnDeg) << *s.TurnDeg;
    EXPECT_FALSE(s.TurnFromMs);
    EXPECT_NE(model.StateJson().find("\"turn_since\":null"), std::string::npos);
    // An hour on, settled for most of it.
    WriteLog(log, end, 3480, 1000, 600.0, 20);
    model.Step(); // reads them; the next measurement is due two seconds after the last
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    model.Step();
    s = model.Take();
    ASSERT_TRUE(s.TurnFromMs);
    EXPECT_GE(*s.TurnFromMs, end - 3'600'000 + 5 * 60'000);
    ASSERT_TRUE(s.TurnDeg);
}

// A command that leaves a child behind (a "sleep &", a mailer that forks) does not leave it running
// once the command has ended: its whole group is ended with it.
TEST(WebAlerts, WhatACommandLeftRunningEndsWithIt) {
    TempWorkDir tmp;
    const fs::path script = tmp.Path() / "fork.sh", child = tmp.Path() / "child";
    Script(script, std::string("sleep 300 &\necho $! > ") + child.string() + "\nexit 0\n");
    web::AlertOptions o;
    o.Command = script.string();
    web::Alerts alerts(o);
    web::AlertInputs in;
    in.NowMs = 1'000'000'000;
    in.AmplitudeMm = 100;
    alerts.Update(in);
    pid_t pid = 0;
    for (int i = 0; i < 200 && pid == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pid = static_cast<pid_t>(std::atoi(ReadAll(child).c_str()));
    }
    ASSERT_GT(pid, 0);
    bool gone = false;
    for (int i = 0; i < 300 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        alerts.Tend(in.NowMs);
        // The sleep is no child of this process: once ended it is gone or a zombie of its reaper.
        std::ifstream stat(fmt::format("/proc/{}/stat", pid));
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        gone = text.empty() || text.find(") Z ") != std::string::npos;
    }
    EXPECT_TRUE(gone) << "the command's child " << pid << " still runs";
    if (!gone)
        ::kill(pid, SIGKILL);
}
