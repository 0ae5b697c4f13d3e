// pendulum-web's API on loopback: versioned paths and their aliases, the error envelope, event ids
// and catching up after a reconnect, the metrics, the series as CSV and times with their offset.
#include "support/test_support.h"
#include "web/web_fixture.h"
#include "web_json.h"

#include "run_zone.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace webtest;

namespace {

// Test settings for a server reading `dir`. The struct comes back by value, so a test can set
// further fields, such as `MaxSubscribers` or `Analysis.LatitudeDeg`, before it starts the server.
web::ModelOptions Options(const fs::path& dir) {
    web::ModelOptions o;
    o.Dir = dir;
    o.PollSeconds = 0.1;
    return o;
}

// The name is matched with its case as written and must directly follow a CRLF, so the status line
// can't match. A header that is absent gives an empty string, as does one whose text turns up only
// in the body, past the blank line.
std::string Header(const std::string& answer, const std::string& name) {
    const size_t at = answer.find("\r\n" + name + ": ");
    if (at == std::string::npos || at > answer.find("\r\n\r\n"))
        return {};
    // The 4 covers the CRLF before the name and the ": " after it: for "Allow" the value starts 9
    // characters after `at`.
    const size_t from = at + name.size() + 4;
    return answer.substr(from, answer.find("\r\n", from) - from);
}

// The ids of the events in a stream's text, the first line's included.
std::vector<uint64_t> Ids(const std::string& text) {
    std::vector<uint64_t> ids;
    // The closing newline is part of the pattern so that an id cut off at the end of the received
    // text isn't read as a shorter number.
    static const std::regex id("(^|\n)id: ([0-9]+)\n");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it)
        ids.push_back(std::stoull((*it)[2].str()));
    return ids;
}

// A run long enough to be measured, from report-synth-logs.
fs::path SynthLogs(const TempWorkDir& tmp) {
    const fs::path dir = tmp.Path() / "logs";
    const std::string cmd = fmt::format("{} {} 1.2 >/dev/null", PENDULUM_SYNTH_PATH, dir.string());
    // A failed generator stops the test here, instead of letting it go on to compare answers about
    // an empty directory.
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("report-synth-logs failed");
    return dir;
}

} // namespace

TEST(WebApi, VersionedPathsAndTheirAliasesGiveTheSameBody) {
    TempWorkDir tmp;
    const fs::path dir = SynthLogs(tmp);
    Running web(Options(dir), false);
    // What moves with the clock between two requests is left out of the comparison.
    const std::regex moving(R"re("(now|age_s)":[^,]*)re");
    for (const std::string path :
         {"/state", "/eventlog", "/series?from=2025-02-03T08:00&to=2025-02-03T20:00&points=100"}) {
        // The two answers come from separate requests, so "now" and "age_s" may differ between
        // them. The pattern erases each of these up to the next comma, in both bodies alike, and
        // the rest has to match byte for byte.
        const std::string v1 = Get(web.Port(), "/api/v1" + path), alias = Get(web.Port(), "/api" + path);
        ASSERT_EQ(StatusOf(v1), 200) << path;
        EXPECT_EQ(Header(v1, "Content-Type"), "application/json; charset=utf-8") << path;
        EXPECT_EQ(std::regex_replace(Body(v1), moving, ""), std::regex_replace(Body(alias), moving, ""))
            << path;
    }
}

TEST(WebApi, ErrorsAreOneJsonEnvelopeWithTheirStatus) {
    TempWorkDir tmp;
    web::ModelOptions o = Options(tmp.Path());
    o.MaxSubscribers = 1;
    Running web(o, false);
    Socket stream(web.Port());
    ASSERT_TRUE(stream.Send("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_EQ(StatusOf(stream.Receive("retry:")), 200);
    struct Case {
        std::string Method, Path;
        int Status;
        std::string Names = {}; // the start of the message: the parameter refused
    };
    const std::vector<Case> cases = {
        {"GET", "/api/v1/nothing", 404},
        {"GET", "/api/nothing", 404},
        {"GET", "/api/v2/state", 404},
        {"GET", "/api/v1/series?from=yesterday", 400, "from: "},
        {"GET", "/api/v1/series?points=1", 400, "points: "},
        {"GET", "/api/v1/series?from=2025-02-04&to=2025-02-03", 400, "from: after to"},
        {"GET", "/api/v1/series.csv?to=2025-02-03T25:00", 400, "to: "},
        {"GET", "/api/v1/eventlog?date=2025-2-3", 400, "date: "},
        {"GET", "/api/v1/eventlog?date=../../etc", 400, "date: "},
        // A misspelt parameter is refused, not ignored.
        {"GET", "/api/v1/series?frm=2025-02-03", 400, "frm: no such parameter here"},
        {"GET", "/api/v1/state?x=1", 400, "x: "},
        {"POST", "/api/v1/state", 405},
        {"DELETE", "/api/eventlog", 405},
        {"PUT", "/metrics", 405},
        {"POST", "/api/v1/nothing", 404},
        {"GET", "/api/v1/events", 503}, // the one stream allowed is open
    };
    for (const Case& c : cases) {
        const std::string answer = Request(
            web.Port(),
            fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                        c.Method, c.Path));
        const std::string what = c.Method + " " + c.Path;
        EXPECT_EQ(StatusOf(answer), c.Status) << what << ": " << answer;
        EXPECT_EQ(Header(answer, "Content-Type"), "application/json; charset=utf-8") << what;
        static const std::regex envelope(R"(\{"error":\{"code":([0-9]+),"message":"[^"]+"\}\}\n)");
        std::smatch m;
        const std::string body = Body(answer);
        ASSERT_TRUE(std::regex_match(body, m, envelope)) << what << ": " << body;
        EXPECT_EQ(m[1].str(), std::to_string(c.Status)) << what;
        EXPECT_TRUE(
            body.starts_with(fmt::format(R"({{"error":{{"code":{},"message":"{})", c.Status, c.Names)))
            << what << ": " << body;
        if (c.Status == 405) {
            EXPECT_EQ(Header(answer, "Allow"), "GET, HEAD") << what;
        }
    }
}

// A client that reconnects with the id of the last event it got is sent exactly the events after it,
// or a reset naming the newest id when the ring no longer holds them or the id is none of this server's.
TEST(WebEvents, AReconnectingClientGetsWhatItMissedOrAReset) {
    TempWorkDir tmp;
    Running web(Options(tmp.Path()), false);
    web::Hub& hub = web.Model().Events();
    auto reconnect = [&](const std::string& lastId, std::string_view until) {
        auto s = std::make_unique<Socket>(web.Port());
        s->Send(fmt::format("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nLast-Event-ID: {}\r\n\r\n",
                            lastId));
        return s->Receive(until);
    };
    std::vector<uint64_t> published;
    for (int n = 1; n <= 5; ++n)
        published.push_back(hub.Publish("record", fmt::format("{{\"n\":{}}}", n)));
    for (size_t i = 1; i < published.size(); ++i)
        EXPECT_EQ(published[i], published[i - 1] + 1);

    const std::string missed = reconnect(std::to_string(published[1]), "{\"n\":5}");
    EXPECT_EQ(Ids(missed), (std::vector<uint64_t>{published[1], published[2], published[3], published[4]}))
        << missed;
    EXPECT_EQ(missed.find("{\"n\":2}"), std::string::npos) << missed;
    EXPECT_NE(missed.find("id: " + std::to_string(published[2]) + "\nevent: record\ndata: {\"n\":3}\n\n"),
              std::string::npos)
        << missed;

    // A whole ring later the fifth is gone; an id from the future was never this server's.
    for (size_t n = 0; n < web::Hub::Kept; ++n)
        hub.Publish("record", "{}");
    const uint64_t newest = hub.Publish("record", "{\"n\":\"last\"}");
    for (const uint64_t id : {published[4], newest + 100}) {
        const std::string reset = reconnect(std::to_string(id), "event: reset");
        const std::string expected =
            fmt::format("id: {}\nevent: reset\ndata: {{\"id\":{}}}\n\n", newest, newest);
        EXPECT_NE(reset.find(expected), std::string::npos) << id << ": " << reset.substr(0, 400);
        EXPECT_EQ(reset.find("event: record"), std::string::npos) << id;
    }
    // The oldest id the ring still follows on from is caught up in full.
    const std::string full = reconnect(std::to_string(newest - web::Hub::Kept), "{\"n\":\"last\"}");
    EXPECT_EQ(Ids(full).size(), web::Hub::Kept + 1);
    EXPECT_EQ(full.find("event: reset"), std::string::npos);
}

TEST(WebMetrics, PromtoolAcceptsTheRealServersMetrics) {
    TempWorkDir tmp;
    const fs::path dir = tmp.Path() / "logs";
    fs::create_directory(dir);
    const int64_t now = web::NowMs();
    const std::string set = SetName(now - 40'000);
    WriteLog(dir / (set + ".log"), now - 1000, 30, 1000);
    std::ofstream(dir / (set + ".log"), std::ios::app) << Stamp(now - 500) << RecordBody(10, 13, 120) << "\n";
    std::ofstream(dir / (set + ".event")) << Stamp(now - 40'000) << ": Talk On\n"
                                          << Stamp(now - 20'000) << ": Missed Rim_1\n";
    web::ModelOptions o = Options(dir);
    o.Analysis.LatitudeDeg = 52;
    Running web(o, false);
    const std::string answer = Get(web.Port(), "/metrics");
    ASSERT_EQ(StatusOf(answer), 200) << answer;
    EXPECT_EQ(Header(answer, "Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    const std::string text = Body(answer);
    for (const char* line :
         {"pendulum_records 31\n", "pendulum_link_state{state=\"talking\"} 1\n",
          "pendulum_link_state{state=\"lost\"} 0\n",
          "pendulum_alert{kind=\"amplitude\",severity=\"warning\"} 1\n",
          "pendulum_alert{kind=\"no_data\",severity=\"critical\"} 0\n", "pendulum_angle_degrees 10\n",
          "pendulum_amplitude_meters 0.12\n", "pendulum_missed_passes_last_hour{pass=\"rim_1\"} 1\n",
          "pendulum_pressure_pascals 101320\n", "# TYPE pendulum_temperature_celsius gauge\n",
          "# TYPE pendulum_records_read_total counter\n", "pendulum_records_read_total 31\n",
          "pendulum_missed_passes_total{pass=\"rim_1\"} 1\n",
          "pendulum_missed_passes_total{pass=\"centre\"} 0\n", "pendulum_link_losses_total 0\n",
          "pendulum_alerts_started_total{kind=\"amplitude\",severity=\"warning\"} 1\n",
          "pendulum_alerts_started_total{kind=\"link_lost\",severity=\"critical\"} 0\n",
          "# TYPE process_cpu_seconds_total counter\n", "pendulum_build_info{version=\""})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_NE(text.find("pendulum_rate_degrees_per_hour{source=\"theory\"} "), std::string::npos) << text;
    // Seconds, not milliseconds: the newest record is half a second old, and stamped at its Unix time.
    const auto value = [&](const std::string& name) {
        const size_t at = text.find("\n" + name + " ");
        return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + name.size() + 2, nullptr);
    };
    EXPECT_GE(value("pendulum_last_record_age_seconds"), 0.4) << text;
    EXPECT_LT(value("pendulum_last_record_age_seconds"), 10) << text;
    EXPECT_NEAR(value("pendulum_last_record_timestamp_seconds"), web::UnixSeconds(now - 500), 1e-3) << text;
    EXPECT_NEAR(value("pendulum_link_change_timestamp_seconds"), web::UnixSeconds(now - 40'000), 1e-3)
        << text;
    const std::string alertStart =
        "pendulum_alert_start_timestamp_seconds{kind=\"amplitude\",severity=\"warning\"}";
    EXPECT_NE(text.find(alertStart), std::string::npos) << text;
    EXPECT_GT(value("process_resident_memory_bytes"), 1e6) << text;
    EXPECT_GT(value("process_open_fds"), 2) << text;

    if (std::system("command -v promtool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "promtool is not installed (scripts/setup installs Debian's prometheus)";
    const fs::path file = tmp.Path() / "metrics.txt", said = tmp.Path() / "promtool.txt";
    std::ofstream(file) << text;
    const int status = std::system(
        fmt::format("promtool check metrics < '{}' > '{}' 2>&1", file.string(), said.string()).c_str());
    std::ifstream in(said);
    EXPECT_EQ(status, 0) << std::string(std::istreambuf_iterator<char>(in), {}) << text;
}

// The shipped rules, run by promtool over series made from a real server's scrape: the counters from 0
// at the server's start, every other sample as scraped, held for ten minutes.
TEST(WebMetrics, TheShippedRulesFireOnARealScrape) {
    if (std::system("command -v promtool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "promtool is not installed (scripts/setup installs Debian's prometheus)";
    TempWorkDir tmp;
    const fs::path dir = tmp.Path() / "logs";
    fs::create_directory(dir);
    const int64_t now = web::NowMs();
    const std::string set = SetName(now - 600'000);
    WriteLog(dir / (set + ".log"), now - 1000, 30, 1000);
    std::ofstream events(dir / (set + ".event"));
    events << Stamp(now - 600'000) << ": Talk On\n";
    for (int i = 0; i < 11; ++i)
        events << Stamp(now - 500'000 + i * 1000) << ": Missed Rim_1\n";
    events << Stamp(now - 200'000) << ": No reports from the controller\n";
    events.close();
    Running web(Options(dir), false);
    const std::string text = Body(Get(web.Port(), "/metrics"));

    std::string series;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t blank = line.rfind(' ');
        std::string name = line.substr(0, blank);
        const std::string v = line.substr(blank + 1);
        const std::string labels = "job=\"pendulum\",instance=\"127.0.0.1:8080\"";
        name = name.find('{') == std::string::npos ? name + "{" + labels + "}"
                                                   : name.substr(0, name.size() - 1) + "," + labels + "}";
        const bool counter = name.find("_total{") != std::string::npos;
        series +=
            fmt::format("      - series: '{}'\n        values: '{}{}x10'\n", name, counter ? "0 " : "", v);
    }
    const fs::path rules = fs::path(PENDULUM_SOURCE_DIR) / "data" / "pendulum-web.rules.yml";
    const std::string where = "job: pendulum\n              instance: 127.0.0.1:8080";
    const std::string test = fmt::format(R"(rule_files:
  - {}
evaluation_interval: 1m
tests:
  - interval: 1m
    input_series:
{}      - series: 'up{{job="pendulum",instance="127.0.0.1:8080"}}'
        values: '1x10'
    alert_rule_test:
      - eval_time: 5m
        alertname: PendulumLinkLost
        exp_alerts:
          - exp_labels:
              severity: critical
              state: lost
              {}
            exp_annotations:
              summary: The console has no reports from the controller
              description: "The console wrote that the controller went silent; pendulum_link_change_timestamp_seconds says when."
      - eval_time: 5m
        alertname: PendulumMissedPasses
        exp_alerts:
          - exp_labels:
              severity: warning
              {}
            exp_annotations:
              summary: The controller missed more than 10 passes in the last hour
              description: 11 passes missed in the last hour.
      - eval_time: 5m
        alertname: PendulumNoData
        exp_alerts: []
      - eval_time: 5m
        alertname: PendulumWebDown
        exp_alerts: []
  - interval: 1m
    input_series:
      - series: 'up{{job="pendulum",instance="127.0.0.1:8080"}}'
        values: '1 1 0 0 0 0'
    alert_rule_test:
      - eval_time: 5m
        alertname: PendulumWebDown
        exp_alerts:
          - exp_labels:
              severity: critical
              {}
            exp_annotations:
              summary: pendulum-web does not answer its scrape
              description: "The page and its alerts are down: nobody outside the room is told anything."
)",
                                         rules.string(), series, where, where, where);
    const fs::path file = tmp.Path() / "rules_test.yml", said = tmp.Path() / "promtool.txt";
    std::ofstream(file) << test;
    const int status = std::system(
        fmt::format("promtool test rules '{}' > '{}' 2>&1", file.string(), said.string()).c_str());
    std::ifstream in(said);
    EXPECT_EQ(status, 0) << std::string(std::istreambuf_iterator<char>(in), {}) << test;
}

TEST(WebSeries, CsvHasTheHeaderAndALinePerRecordOfTheSpan) {
    TempWorkDir tmp;
    const fs::path dir = SynthLogs(tmp);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        files.push_back(e.path());
    const report::ParsedLogs logs = run::ReadLogs(files, &MachineZone());
    Running web(Options(dir), false);

    struct Case {
        std::string Query;
        int64_t From, To;
    };
    const int64_t from = *web::ParseTime("2025-02-03T08:00:00", MachineZone()),
                  to = *web::ParseTime("2025-02-03T09:30:00", MachineZone());
    const std::vector<Case> cases = {
        {"from=2025-02-03T08:00&to=2025-02-03T09:30", from, to},
        {"from=2025-02-03T08:00:00.000&to=2025-02-03T09:30:00", from, to},
        {"from=2025-02-03T09:30&to=2025-02-03T09:30", to, to},
    };
    for (const Case& c : cases) {
        const std::string answer = Get(web.Port(), "/api/v1/series.csv?" + c.Query);
        ASSERT_EQ(StatusOf(answer), 200) << c.Query;
        EXPECT_EQ(Header(answer, "Content-Type"), "text/csv; charset=utf-8; header=present");
        std::vector<int64_t> expected;
        for (const report::Sample& s : logs.Samples)
            if (s.TimeMs >= c.From && s.TimeMs <= c.To)
                expected.push_back(s.TimeMs);
        std::sort(expected.begin(), expected.end());
        std::istringstream body(Body(answer));
        std::string line;
        std::getline(body, line);
        // The report's own columns: the settling records are there, marked as not fitted.
        EXPECT_EQ(line, "time,angle_deg,amplitude_mm,minor_mm,temperature_c,logged_angle_deg,fitted\r")
            << c.Query;
        std::vector<int64_t> times;
        while (std::getline(body, line)) {
            EXPECT_EQ(std::count(line.begin(), line.end(), ','), 6) << line;
            EXPECT_TRUE(line.ends_with(",1\r") || line.ends_with(",0\r")) << line;
            times.push_back(web::ParseTime(line.substr(0, line.find(',')), MachineZone()).value_or(-1));
        }
        EXPECT_EQ(times, expected) << c.Query;
    }
}

// Every time the server writes carries its zone's offset; a time asked for may carry any.
TEST(WebTimes, CarryTheirUtcOffset) {
    const ZoneFor berlin("Europe/Berlin");
    const run::LocalClock zone = run::LocalClock::Load("Europe/Berlin");
    const int64_t winter = *web::ParseIso("2025-02-03T06:04:09") + 300,
                  summer = *web::ParseIso("2025-07-01T10:00:00");
    EXPECT_EQ(web::Rfc3339(winter, zone), "2025-02-03T07:04:09.300+01:00");
    EXPECT_EQ(web::Rfc3339(summer, zone), "2025-07-01T12:00:00.000+02:00");
    struct Case {
        const char* Text;
        std::optional<int64_t> Stamp;
    };
    const std::vector<Case> cases = {
        {"2025-02-03T07:04:09.300+01:00", winter},
        {"2025-02-03T06:04:09.3Z", winter},
        {"2025-02-03T01:04:09.300-05:00", winter},
        {"2025-02-03T07:04:09.300 01:00", winter}, // a "+" not escaped in a query
        {"2025-02-03T07:04:09.300", winter},       // the wall clock as it is
        {"2025-07-01T10:00Z", summer},
        {"2025-07-01", *web::ParseIso("2025-06-30T22:00:00")},
        {"2025-02-03T07:04:09+1:00", std::nullopt},
        {"2025-02-03T07:04:09+99:99", std::nullopt}, // no zone is that far off
        {"2025-02-03T07:04:09-24:00", std::nullopt},
        {"2025-02-03T07:04:09+14:60", std::nullopt},
        {"2025-02-03T20:04:09.300+14:00", winter}, // Kiribati
        {"2025-02-30T07:04:09Z", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(web::ParseTime(c.Text, zone), c.Stamp) << c.Text;

    TempWorkDir tmp;
    WriteLog(tmp.Path() / (SetName(web::NowMs()) + ".log"), web::NowMs(), 30, 1000);
    Running web(Options(tmp.Path()), false);
    const std::string state = Body(Get(web.Port(), "/api/v1/state"));
    const std::regex rfc3339(R"("\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d")");
    for (const char* name : {"now", "first_record", "last_record", "time"}) {
        const size_t at = state.find(fmt::format("\"{}\":", name));
        ASSERT_NE(at, std::string::npos) << name << state;
        const size_t from = at + std::strlen(name) + 3;
        EXPECT_TRUE(std::regex_match(state.substr(from, state.find(',', from) - from), rfc3339))
            << name << state;
    }
}

// Text from the logs comes out as valid JSON whatever its bytes: a broken sequence becomes one U+FFFD
// up to the byte that breaks it, a control character an escape.
TEST(WebJson, BytesThatAreNoUtf8BecomeReplacementCharacters) {
    const std::string r = "\xef\xbf\xbd";
    struct Case {
        std::string Bytes, Text;
    };
    const std::vector<Case> cases = {
        {"\"quoted\" \\ \xe2\x82\xac \xf0\x9f\x98\x80", "\"quoted\" \\ \xe2\x82\xac \xf0\x9f\x98\x80"},
        {std::string("\x00\x01\t\n\x1f\x7f", 6), std::string("\x00\x01\t\n\x1f\x7f", 6)},
        {"a\xf5z", "a" + r + "z"},
        {"\xf8\x88\x80\x80\x80", r + r + r + r + r},
        {"\xfe\xff", r + r},
        {"\xc0\x80", r + r},                 // an overlong NUL
        {"\xc1\xbf", r + r},                 // an overlong "?"
        {"\xe0\x80\xaf", r + r + r},         // an overlong "/"
        {"\xed\xa0\x80", r + r + r},         // a surrogate
        {"\xf4\x90\x80\x80", r + r + r + r}, // past U+10FFFF
        {"\xe2\x82", r},                     // cut short at the end
        {"\xe2\x82z", r + "z"},
        {"\xf0\x9f\x98 z", r + " z"},
        {"\x80", r},
        {"a\xbf\xbfz", "a" + r + r + "z"},
    };
    for (const Case& c : cases) {
        const std::string literal = web::JsonString(c.Bytes);
        run::Event e;
        e.File = c.Bytes;
        e.Fact.Line = c.Bytes;
        const std::string event = web::JsonText(web::EventJson(e, MachineZone()));
        // The parser refuses unescaped control characters and bytes that are no UTF-8.
        for (const std::string& text : {literal, event})
            ASSERT_TRUE(nlohmann::json::accept(text)) << text;
        EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), c.Text) << literal;
        const auto parsed = nlohmann::json::parse(event);
        EXPECT_EQ(parsed.at("file").get<std::string>(), c.Text) << event;
        EXPECT_EQ(parsed.at("text").get<std::string>(), c.Text) << event;
    }
}

// Visitors hear the measured rate only once its stated error is under a twentieth of it and it lies
// within three errors of the theory; otherwise the theory's, as the rate expected here.
TEST(WebVisitors, HearTheMeasuredRateOnlyOnceItIsKnownAndAgrees) {
    using web::TheoryCheck;
    struct Case {
        const char* What;
        double Rate, Error;
        std::optional<double> Theory;
        bool Measured;
        TheoryCheck Check;
    };
    const Case cases[] = {
        {"known to 1 % and 1 error off", -11.97, 0.12, -11.85, true, TheoryCheck::Agrees},
        {"2.9 errors off", -12.20, 0.12, -11.85, true, TheoryCheck::Agrees},
        {"3.1 errors off", -12.22, 0.12, -11.85, false, TheoryCheck::Disagrees},
        {"a sped-up run", -116.9, 0.3, -11.85, false, TheoryCheck::Disagrees},
        {"an error of 5 % is not yet known", -11.85, 0.5925, -11.85, false, TheoryCheck::Uncertain},
        {"no error yet", -11.85, 0, -11.85, false, TheoryCheck::Uncertain},
        {"south, agreeing", 8.61, 0.1, 8.60, true, TheoryCheck::Agrees},
        {"the wrong sense", 11.85, 0.1, -11.85, false, TheoryCheck::Disagrees},
        {"no latitude, known", -11.9, 0.1, std::nullopt, true, TheoryCheck::None},
        {"no latitude, not yet known", -11.9, 2, std::nullopt, false, TheoryCheck::None},
    };
    for (const Case& c : cases) {
        web::RunReport r;
        r.Errors.Rate = c.Rate;
        r.Errors.Total = c.Error;
        r.Final = report::Conclude(
            r.Errors, c.Theory ? std::optional(std::asin(-*c.Theory / physics::EarthRate_degPerHour) * 180 /
                                               std::numbers::pi)
                               : std::nullopt);
        const web::VisitorsRate v = web::RateForVisitors(&r, c.Theory);
        EXPECT_EQ(v.Measured, c.Measured) << c.What;
        EXPECT_EQ(v.Check, c.Check) << c.What;
        const std::optional<double> told = c.Measured ? std::optional(c.Rate) : c.Theory;
        EXPECT_EQ(v.Rate, told) << c.What;
    }
    EXPECT_EQ(web::RateForVisitors(nullptr, -11.85).Rate, -11.85);
}

// A day's event log is every fact stamped on that day, from the set named the day before that ran
// past midnight and from the day's own sets, and nothing of the days around it.
TEST(WebEventLog, ADayIsReadWholeFromEveryLogThatHoldsIt) {
    TempWorkDir tmp;
    const fs::path dir = tmp.Path() / "logs";
    fs::create_directory(dir);
    const int64_t day = *web::ParseIso("2025-02-03");
    auto line = [](int64_t t, std::string_view m) { return Stamp(t) + ": " + std::string(m) + "\n"; };
    std::ofstream(dir / (SetName(day - 3'600'000) + ".event"))
        << line(day - 3'600'000, "Talk On") << line(day - 1, "before midnight") << line(day, "at midnight");
    std::ofstream(dir / (SetName(day + 3'600'000) + ".event"))
        << line(day + 3'600'000, "Changed Settings") << line(day + 3'600'000, "SetPoint_Amplitude_mm:  180")
        << line(day + 3'600'000, "****************************************")
        << line(day + stamps::MsPerDay - 1, "last of the day") << line(day + stamps::MsPerDay, "next day");
    std::ofstream(dir / (SetName(day + stamps::MsPerDay + 60'000) + ".event"))
        << line(day + stamps::MsPerDay + 60'000, "later");
    web::Model model(Options(dir));
    model.Step();
    std::vector<std::string> texts;
    for (const run::Event& e : model.DayEvents(day))
        texts.push_back(e.Fact.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"at midnight", "Changed Settings", "last of the day"}));
    Running web(Options(dir));
    const auto list = nlohmann::json::parse(Body(Get(web.Port(), "/api/v1/eventlog?date=2025-02-03")));
    ASSERT_EQ(list.size(), 3u) << list.dump();
    EXPECT_EQ(list[1]["kind"], "parameters");
    EXPECT_EQ(list[2]["operator"], true);
    // Each line's time in RFC 3339, the console's wall clock with its offset.
    const std::string at = list[0]["time"].get<std::string>();
    EXPECT_TRUE(at.starts_with("2025-02-03T00:00:00.000")) << at;
    EXPECT_TRUE(std::regex_match(at, std::regex(R"(.*(Z|[+-]\d\d:\d\d)$)"))) << at;
}

namespace {

// Twenty days of records: a whole-run series.csv of about 10 MB, more than the kernel buffers between
// the server and a client hold.
fs::path TwentyDays(const TempWorkDir& tmp) {
    const fs::path dir = tmp.Path() / "days";
    if (std::system(fmt::format("{} {} 20 >/dev/null", PENDULUM_SYNTH_PATH, dir.string()).c_str()) != 0)
        throw std::runtime_error("report-synth-logs failed");
    return dir;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::atol(line.c_str() + 6);
    return 0;
}

// Asks for the whole run's CSV on a socket whose receive buffer is small, and reads nothing yet.
std::unique_ptr<Socket> AskAndWait(int port) {
    auto s = std::make_unique<Socket>(port, 5000, 0, 16384);
    s->Send("GET /api/v1/series.csv HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    return s;
}

} // namespace

// Slow readers of one large answer share its one copy: thirty of them cost about one answer, not thirty.
TEST(WebHolds, SlowReadersOfALargeAnswerShareOneCopy) {
    TempWorkDir tmp;
    web::ModelOptions o = Options(TwentyDays(tmp));
    Running web(o, false);
    const std::string whole = Get(web.Port(), "/api/v1/series.csv");
    ASSERT_EQ(StatusOf(whole), 200);
    ASSERT_GT(whole.size(), size_t{8} << 20);
    const long before = ResidentKb();
    std::vector<std::unique_ptr<Socket>> readers;
    for (int i = 0; i < 30; ++i)
        readers.push_back(AskAndWait(web.Port()));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LT(ResidentKb() - before, 60 * 1024)
        << "kB more resident for 30 slow readers of " << whole.size() / 1024 << " kB";
    EXPECT_EQ(StatusOf(Get(web.Port(), "/api/v1/state")), 200);
}

// A client that stops reading a large answer is let go after the idle time, and one that reads it too
// slowly after the answer's deadline: neither holds its copy for ever.
TEST(WebHolds, AClientThatDoesNotReadALargeAnswerIsLetGo) {
    TempWorkDir tmp;
    web::ServerOptions s;
    s.IdleSeconds = 2;
    s.AnswerSeconds = 3;
    Running web(Options(TwentyDays(tmp)), false, s);
    const size_t whole = Body(Get(web.Port(), "/api/v1/series.csv")).size();
    ASSERT_GT(whole, size_t{8} << 20);
    // Reads what came; true when the server closed the connection within the socket's timeout.
    auto drain = [](Socket& socket, size_t& got) {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(socket.Fd(), buf, sizeof buf, 0);
            if (n <= 0)
                return n == 0 || errno == ECONNRESET;
            got += static_cast<size_t>(n);
        }
    };
    std::unique_ptr<Socket> stopped = AskAndWait(web.Port());
    std::unique_ptr<Socket> trickling = AskAndWait(web.Port());
    // The one reads 64 kB every 100 ms, a sixth of the answer in its 3 s; the other nothing for 4 s.
    size_t trickled = 0;
    bool cut = false;
    char buf[65536];
    for (int i = 0; i < 40 && !cut; ++i) {
        const ssize_t n = ::recv(trickling->Fd(), buf, sizeof buf, MSG_DONTWAIT);
        trickled += n > 0 ? static_cast<size_t>(n) : 0;
        cut = n == 0 || (n < 0 && errno == ECONNRESET);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    size_t got = 0;
    EXPECT_TRUE(drain(*stopped, got)) << "the idle reader was not let go";
    EXPECT_LT(got, whole);
    EXPECT_TRUE(cut || drain(*trickling, trickled)) << "the slow reader was not let go";
    EXPECT_LT(trickled, whole);
}

// A large answer goes compressed to a client that takes gzip, whole and the same once unpacked, and
// plain to one that does not.
TEST(WebHolds, ALargeAnswerIsGzippedForAClientThatTakesIt) {
    TempWorkDir tmp;
    Running web(Options(SynthLogs(tmp)), false);
    const std::string path = "/api/v1/series?points=20000";
    const std::string plain = Get(web.Port(), path);
    ASSERT_EQ(StatusOf(plain), 200);
    EXPECT_EQ(Header(plain, "Content-Encoding"), "");
    for (const char* accept : {"gzip", "gzip, deflate, br", "br;q=1.0, gzip;q=0.8"}) {
        const std::string packed =
            Request(web.Port(),
                    fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: {}\r\nConnection: "
                                "close\r\n\r\n",
                                path, accept));
        ASSERT_EQ(StatusOf(packed), 200) << accept;
        EXPECT_EQ(Header(packed, "Content-Encoding"), "gzip") << accept;
        EXPECT_EQ(Header(packed, "Vary"), "Accept-Encoding") << accept;
        const std::string body = Body(packed);
        EXPECT_LT(body.size(), Body(plain).size() / 2) << accept;
        // Unpacked by the system's gzip, as a browser would.
        const fs::path file = tmp.Path() / "body.gz";
        std::ofstream(file, std::ios::binary) << body;
        ASSERT_EQ(
            std::system(
                fmt::format("gzip -dc '{}' > '{}'", file.string(), (tmp.Path() / "body").string()).c_str()),
            0);
        EXPECT_EQ(ReadAll(tmp.Path() / "body"), Body(plain)) << accept;
    }
    const std::string refused =
        Request(web.Port(),
                fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip;q=0\r\nConnection: "
                            "close\r\n\r\n",
                            path));
    EXPECT_EQ(Header(refused, "Content-Encoding"), "");
}
