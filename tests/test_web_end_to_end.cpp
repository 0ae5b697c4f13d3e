// The alerts end to end: the real console talks to the real simulator and logs a record a swing,
// pendulum-web follows its folder and runs the alert command. The console's own lines in its event log
// drive them: the controller going silent and coming back, the operator's Talk Off, missed passes, a
// changed set-point.
#include "app/console.h"
#include "app/u_main.h"
#include "logging/event_texts.h"
#include "logging/u_logging.h"
#include "support/child_process.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "web/web_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace webtest;
using Steady = std::chrono::steady_clock;
using Json = nlohmann::json;

namespace {

// The simulator swings in 8 s and the console logs one record a swing: the run's record interval.
constexpr double RecordIntervalS = 8;
constexpr double PollS = 0.5; // pendulum-web's default
// The console writes "No reports from the controller" after this silence.
constexpr double NoReportsS = NoReportsMs / 1000.0;
// Pendulum time run quickly before the page starts, so that it has records to measure the interval.
constexpr int64_t HeadStartMs = 90'000;

int64_t WallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

LocalTime LocalAt(int64_t epochMs) {
    const std::time_t t = epochMs / 1000;
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return {static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
            static_cast<uint16_t>(tm.tm_mday),        static_cast<uint16_t>(tm.tm_hour),
            static_cast<uint16_t>(tm.tm_min),         static_cast<uint16_t>(tm.tm_sec),
            static_cast<uint16_t>(epochMs % 1000)};
}

std::string Member(const std::string& json, const std::string& name) {
    const size_t at = json.find("\"" + name + "\":");
    if (at == std::string::npos)
        return {};
    const size_t from = at + name.size() + 3;
    return json.substr(from, json.find_first_of(",}", from) - from);
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The missed alert's text for these counts of centre, rim 1 and rim 2.
std::string MissedText(const std::array<int, 3>& n) {
    return fmt::format("{} missed passes in the last hour (centre {}, rim 1 {}, rim 2 {})",
                       n[0] + n[1] + n[2], n[0], n[1], n[2]);
}

// A zone name whose midnight comes inSeconds from now: local = UTC - west.
std::string MidnightIn(int64_t inSeconds) {
    const int64_t west = (WallMs() / 1000 + inSeconds) % 86400;
    return fmt::format("TST{:02d}:{:02d}:{:02d}", west / 3600, west / 60 % 60, west % 60);
}

std::string Chromium() {
    for (const char* p : {"/usr/bin/chromium", "/usr/lib/chromium/chromium", "/usr/bin/chromium-browser"})
        if (fs::exists(p))
            return p;
    return {};
}

class WebEndToEnd : public ::testing::Test {
protected:
    // The console's clock is a test clock kept in step with the wall clock, which pendulum-web
    // measures the records' age by: the simulator in lockstep moves 100 ms a tick, so the console
    // logs in real time once it has caught up with its head start. The simulator gets simOptions
    // besides the fixture's own.
    void Start(const std::vector<std::string>& simOptions = {}) {
        simOptions_.insert(simOptions_.end(), simOptions.begin(), simOptions.end());
        startMs_ = WallMs() - HeadStartMs;
        clock_.Set(LocalAt(startMs_));
        sim_ = std::make_unique<SimProcess>(simOptions_);
        fs::create_directory(alerts_);
        window_ = std::make_unique<TFrmMain>(dir_.Path().string() + "/", false);
        window_->console().Link.ArduinoIP = "127.0.0.1";
        window_->console().Link.ArduinoPort = sim_->Port();
        window_->CbxTalk->setChecked(true);
        KeepPace();
    }
    void TearDown() override {
        if (web_) {
            EXPECT_EQ(web_->Stop(), 0) << web_->Errors();
        }
        window_.reset();
    }

    // pendulum-web on a free loopback port, following the console's folder with these options; its
    // alert command writes its arguments, one line a run, in a folder of its own.
    void StartWeb(const std::vector<std::string>& options = {}, const std::vector<std::string>& env = {}) {
        const fs::path script = alerts_ / "alert.sh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << said_.string() << "'\necho >> '"
                              << said_.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        std::vector<std::string> args = {"--listen", "127.0.0.1:0",     "--latitude",
                                         "52",       "--alert-command", script.string()};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(dir_.Path().string());
        web_ = std::make_unique<ChildProcess>(PENDULUM_WEB_PATH, args, env);
        const auto serving = web_->WaitForLine("serving");
        ASSERT_TRUE(serving) << web_->Output() << web_->Errors();
        webPort_ = std::atoi(serving->substr(serving->rfind(':') + 1).c_str());
        ASSERT_GT(webPort_, 0) << *serving;
    }

    // Ticks the console until its clock stands at the wall clock's time.
    void KeepPace() {
        while (startMs_ + ticks_ * 100 + 100 <= WallMs()) {
            window_->Run(&Console::TimerSendTimer);
            clock_.Advance(100);
            ++ticks_;
        }
    }
    // Keeps the console in pace until done() or the time runs out; done()'s last answer.
    bool PaceUntil(const std::function<bool()>& done, double seconds) { return Until(done, seconds, true); }
    // The same with the console held: no tick, no line, nothing new for the page to read.
    bool HoldUntil(const std::function<bool()>& done, double seconds) { return Until(done, seconds, false); }
    size_t DataRecords() const {
        size_t n = 0;
        for (const auto& line : ReadLines(window_->console().Logging.LogFileName))
            n += line.size() > 23 && line.compare(21, 2, " ,") == 0;
        return n;
    }
    // Missed-pass lines in the console's event log: centre, rim 1, rim 2.
    std::array<int, 3> MissedLines() const {
        static constexpr std::string_view texts[] = {events::MissedCenter, events::MissedRim1,
                                                     events::MissedRim2};
        std::array<int, 3> n{};
        for (const auto& line : ReadLines(window_->console().Logging.EventLogFileName))
            for (size_t k = 0; k < n.size(); ++k)
                n[k] += line.ends_with(": " + std::string(texts[k]));
        return n;
    }
    std::string State() const {
        const std::string answer = Get(webPort_, "/api/state");
        const size_t body = answer.find("\r\n\r\n");
        return body == std::string::npos ? std::string() : answer.substr(body + 4);
    }
    static bool NoData(const std::string& state) {
        return state.find("\"kind\":\"no_data\"") != std::string::npos;
    }
    static bool Lost(const std::string& state) {
        return state.find("\"kind\":\"link_lost\"") != std::string::npos &&
               Member(state, "link") == "\"lost\"";
    }
    static bool Measured(const std::string& state) {
        return Member(state, "measured").find_first_of("0123456789") != std::string::npos;
    }
    // The state's alert of this kind, or null.
    static Json AlertOf(const Json& state, std::string_view kind) {
        if (state.contains("alerts"))
            for (const Json& a : state["alerts"])
                if (a.value("kind", "") == kind)
                    return a;
        return nullptr;
    }
    // An empty object for an answer that is no JSON, so that every member reads as missing.
    static Json Parsed(const std::string& state) {
        Json j = Json::parse(state, nullptr, false);
        return j.is_object() ? j : Json::object();
    }
    std::string Said() const {
        std::ifstream in(said_);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    TempWorkDir dir_;
    FixedClock clock_;
    std::vector<std::string> simOptions_ = {"--lockstep", "--seed", "5"};
    ErrorRecorder errors_;
    int64_t startMs_ = 0;
    int64_t ticks_ = 0;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<TFrmMain> window_;
    std::unique_ptr<ChildProcess> web_;
    int webPort_ = 0;
    fs::path alerts_ = dir_.Path() / "alert";
    fs::path said_ = alerts_ / "said";

private:
    bool Until(const std::function<bool()>& done, double seconds, bool pace) {
        const auto end = Steady::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
        for (;;) {
            if (pace)
                KeepPace();
            if (done())
                return true;
            if (Steady::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
};

// The console's own word that the controller went silent reaches the pages within seconds, where the
// silence of the log alone would take three record intervals; its return ends the alert with the
// silence's length, and the log's silence raises no second, no-data alert meanwhile.
TEST_F(WebEndToEnd, StoppedSimulatorShowsTheLinkLostSecondsAfterTheConsolesLineAndItsReturnEndsIt) {
    Start();
    ASSERT_GE(DataRecords(), 5u) << "the head start gave too few records";
    // The console logs into its working folder.
    ASSERT_TRUE(fs::exists(dir_.Path() / window_->console().Logging.LogFileName));
    ASSERT_NO_FATAL_FAILURE(StartWeb());
    // Measured (the rates are numbers, not null) and quiet while records come.
    std::string state;
    ASSERT_TRUE(PaceUntil([&] { return Measured(state = State()); }, 15)) << state;
    EXPECT_EQ(Member(state, "no_data"), "false") << state;
    EXPECT_NE(state.find("\"alerts\":[]"), std::string::npos) << state;

    // Both pages watched in chromium while the alert comes and goes; without chromium, the state only.
    // Left early, the driver gets SIGTERM and closes its browser.
    std::unique_ptr<ChildProcess> browser;
    struct Closer {
        std::unique_ptr<ChildProcess>& Child;
        ~Closer() {
            if (Child)
                Child->Stop(SIGTERM, 5000);
        }
    } const closer{browser};
    const std::string chromium = Chromium();
    if (!chromium.empty()) {
        browser = std::make_unique<ChildProcess>(
            "node", std::vector<std::string>{std::string(PENDULUM_WEB_TEST_DIR) + "/alert_check.js"},
            std::vector<std::string>{"NODE_PATH=" + std::string(PENDULUM_WEB_NPM_DIR) + "/node_modules",
                                     fmt::format("WEB_URL=http://127.0.0.1:{}", webPort_),
                                     "CHROMIUM=" + chromium});
        ASSERT_TRUE(PaceUntil([&] { return !browser->Output().empty() || !browser->Running(); }, 60))
            << "the browser did not open the pages";
        ASSERT_NE(browser->Output().find("ok neither page shows an alert"), std::string::npos)
            << browser->Output() << browser->Errors();
    } else {
        std::printf("chromium is not installed: the pages are not watched\n");
    }
    EXPECT_FALSE(NoData(State()));

    // The controller dies: no reports, no records.
    const size_t before = DataRecords();
    sim_->Stop(SIGKILL);
    const auto killed = Steady::now();
    ASSERT_TRUE(PaceUntil([&] { return Lost(state = State()); }, 3 * RecordIntervalS + 10)) << state;
    const double afterKill = std::chrono::duration<double>(Steady::now() - killed).count();
    // A report already on its way when the simulator died may still make one record.
    const size_t stopped = DataRecords();
    EXPECT_LE(stopped, before + 1);
    // The console writes its line after two seconds without a report; the page follows within the
    // read of the folder and a second for a busy machine.
    EXPECT_LE(afterKill, NoReportsS + PollS + 1) << state;
    EXPECT_NE(Member(state, "link_since"), "null") << state;
    ASSERT_TRUE(PaceUntil(
        [&] {
            return Said().find("start|link_lost|critical|no reports from the controller|") !=
                   std::string::npos;
        },
        3))
        << Said();
    const auto toldStart = Steady::now();
    // Long after the last record, the silence is the lost link's, not a second alert.
    PaceUntil([] { return false; }, 3 * RecordIntervalS + 2);
    state = State();
    EXPECT_TRUE(Lost(state)) << state;
    EXPECT_FALSE(NoData(state)) << state;
    if (browser) {
        EXPECT_TRUE(
            PaceUntil([&] { return browser->Output().find("both pages show") != std::string::npos; }, 10))
            << browser->Output();
    }
    std::printf("the link-lost alert came %.1f s after the kill\n", afterKill);

    // The controller comes back where it was: the alert ends with the console's line, and records
    // resume with no other alert between.
    const std::string lastBefore = Member(state, "last_record");
    sim_ = std::make_unique<SimProcess>(simOptions_, window_->console().Link.ArduinoPort);
    const auto back = Steady::now();
    ASSERT_TRUE(PaceUntil([&] { return !Lost(state = State()); }, 6 * RecordIntervalS)) << state;
    std::printf("the alert ended %.1f s after the simulator came back\n",
                std::chrono::duration<double>(Steady::now() - back).count());
    EXPECT_EQ(Member(state, "link"), "\"talking\"") << state;
    ASSERT_TRUE(
        PaceUntil([&] { return Member(state = State(), "last_record") > lastBefore; }, 3 * RecordIntervalS))
        << state;
    EXPECT_GT(DataRecords(), stopped);
    EXPECT_NE(state.find("\"alerts\":[]"), std::string::npos) << state;
    // The command hears of a kind at most once a minute: the end waits for the minute since the start.
    const double sinceStart = std::chrono::duration<double>(Steady::now() - toldStart).count();
    ASSERT_TRUE(PaceUntil(
        [&] { return Said().find("end|link_lost|critical|reports again after ") != std::string::npos; },
        std::max(0.0, 60 - sinceStart) + 3))
        << Said();
    // Each change ran the command once.
    PaceUntil([] { return false; }, 1);
    EXPECT_EQ(Count(Said(), "start|link_lost|"), 1u) << Said();
    EXPECT_EQ(Count(Said(), "end|link_lost|"), 1u) << Said();
    EXPECT_EQ(Count(Said(), "\n"), 2u) << Said();
    if (browser) {
        EXPECT_TRUE(PaceUntil([&] { return !browser->Running(); }, 10)) << browser->Output();
        EXPECT_EQ(browser->WaitExit(0), 0) << browser->Output() << browser->Errors();
        EXPECT_NE(browser->Output().find("all checks passed"), std::string::npos) << browser->Output();
        std::printf("%s", browser->Output().c_str());
    }
    std::printf("the alert command ran:\n%s", Said().c_str());
}

// A controller that misses passes: the console writes each miss in its event log, and the page counts
// those lines by kind. The limit is the log's count when the page starts, so that the alert waits for
// the first miss past it; the command hears of its start, the text with the counts one argument.
TEST_F(WebEndToEnd, MissedPassesPastTheLimitRaiseTheMissedAlertWithTheConsolesCountsByKind) {
    Start({"--miss-rate", "0.2"});
    // Each kind in the log already, so that each of the text's counts is put to the test.
    ASSERT_TRUE(PaceUntil(
        [&] {
            const auto n = MissedLines();
            return *std::min_element(n.begin(), n.end()) > 0;
        },
        60));
    const auto before = MissedLines();
    const int limit = before[0] + before[1] + before[2];
    // The console held until the page has read it all: the count stands at the limit.
    ASSERT_NO_FATAL_FAILURE(StartWeb({"--missed-per-hour", std::to_string(limit)}));
    std::string state;
    ASSERT_TRUE(HoldUntil([&] { return Measured(state = State()); }, 15)) << state;
    EXPECT_TRUE(AlertOf(Parsed(state), "missed").is_null()) << limit << " missed: " << state;
    EXPECT_EQ(MissedLines(), before);

    ASSERT_TRUE(PaceUntil([&] { return !AlertOf(Parsed(state = State()), "missed").is_null(); }, 60))
        << state;
    // Held for a few reads of the folder, the page's counts and the log's stand still.
    HoldUntil([] { return false; }, 3 * PollS);
    const auto n = MissedLines();
    const Json alert = AlertOf(Parsed(state = State()), "missed");
    ASSERT_FALSE(alert.is_null()) << state;
    EXPECT_GT(n[0] + n[1] + n[2], limit);
    EXPECT_EQ(alert.value("severity", ""), "warning");
    EXPECT_EQ(alert.value("text", ""), MissedText(n)) << state;
    // The command was told at the start, with the counts as they stood then: more than the limit, no
    // more than now.
    ASSERT_TRUE(PaceUntil([&] { return Said().find("start|missed|") != std::string::npos; }, 3)) << Said();
    const std::string said = Said();
    std::array<int, 3> told{};
    int total = 0;
    ASSERT_EQ(
        std::sscanf(said.c_str() + said.find("start|missed|"),
                    "start|missed|warning|%d missed passes in the last hour (centre %d, rim 1 %d, rim 2 %d)",
                    &total, &told[0], &told[1], &told[2]),
        4)
        << said;
    EXPECT_NE(said.find("start|missed|warning|" + MissedText(told) + "|\n"), std::string::npos) << said;
    EXPECT_GT(total, limit) << said;
    for (size_t k = 0; k < n.size(); ++k)
        EXPECT_LE(told[k], n[k]) << k << said;
    std::printf("limit %d; the alert command ran:\n%s", limit, said.c_str());
}

// The operator's Talk Off: the page shows the link off since the console's line, and the log's silence
// that follows is no alert, however long, so the command never runs.
TEST_F(WebEndToEnd, TalkOffShowsTheLinkOffAndItsSilenceRaisesNoAlertNorCommand) {
    Start();
    ASSERT_NO_FATAL_FAILURE(StartWeb());
    std::string state;
    ASSERT_TRUE(PaceUntil([&] { return Measured(state = State()); }, 15)) << state;
    ASSERT_EQ(Member(state, "link"), "\"talking\"") << state;

    window_->CbxTalk->setChecked(false);
    const std::string line = ReadLines(window_->console().Logging.EventLogFileName).back();
    ASSERT_TRUE(line.ends_with(": Talk Off")) << line;
    ASSERT_TRUE(PaceUntil([&] { return Member(state = State(), "link") == "\"off\""; }, 3)) << state;
    // Since the line's stamp, yy-mm-dd_hh:mm:ss~mmm with the milliseconds padded by blanks.
    const std::string since = Parsed(state).value("link_since", "");
    EXPECT_EQ(
        fmt::format("{}_{}~{:>3}", since.substr(2, 8), since.substr(11, 8), std::stoi(since.substr(20, 3))),
        line.substr(0, 21))
        << state;

    // Past three record intervals, when a silence the console does not explain raises no_data.
    bool quiet = true;
    PaceUntil(
        [&] {
            const Json s = Parsed(state = State());
            quiet = quiet && s.value("link", "") == "off" && !s.value("no_data", true) &&
                    s.contains("alerts") && s["alerts"].empty();
            return !quiet;
        },
        3 * RecordIntervalS + 4);
    EXPECT_TRUE(quiet) << state;
    EXPECT_GT(Parsed(state).value("age_s", 0.0), 3 * RecordIntervalS) << state;
    EXPECT_EQ(Said(), "");
}

// Set_mm changed on the console: its parameter block in the event log moves the page's set-point and
// with it the amplitude alert's threshold, up past the swing and back.
TEST_F(WebEndToEnd, SetPointChangedOnTheConsoleMovesTheAmplitudeAlertsThreshold) {
    Start();
    ASSERT_NO_FATAL_FAILURE(StartWeb());
    std::string state;
    ASSERT_TRUE(PaceUntil([&] { return Measured(state = State()); }, 15)) << state;
    ASSERT_EQ(Member(state, "set_point_mm"), "230") << state;
    ASSERT_NE(state.find("\"alerts\":[]"), std::string::npos) << state;

    const auto change = [&](int mm) {
        window_->TbxSetPoint_Amplitude_mm->setText(QString::number(mm));
        window_->ButtChangeParameters->click();
    };
    // Far above the swing: the amplitude is below 0.8 of it.
    change(400);
    EXPECT_EQ(Count(ReadAll(window_->console().Logging.EventLogFileName), "SetPoint_Amplitude_mm:  400"), 1u);
    ASSERT_TRUE(PaceUntil([&] { return Member(state = State(), "set_point_mm") == "400"; }, 3)) << state;
    const Json alert = AlertOf(Parsed(state), "amplitude");
    ASSERT_FALSE(alert.is_null()) << state;
    const std::string text = alert.value("text", "");
    EXPECT_TRUE(text.starts_with("amplitude ") && text.ends_with(" mm, below 320 mm")) << text;
    ASSERT_TRUE(PaceUntil([&] { return Said().find("start|amplitude|") != std::string::npos; }, 3)) << Said();
    EXPECT_NE(Said().find("start|amplitude|warning|amplitude "), std::string::npos) << Said();
    EXPECT_NE(Said().find(" mm, below 320 mm|\n"), std::string::npos) << Said();

    // Back where it was: the alert ends with the change.
    change(230);
    ASSERT_TRUE(PaceUntil([&] { return Member(state = State(), "set_point_mm") == "230"; }, 3)) << state;
    EXPECT_NE(state.find("\"alerts\":[]"), std::string::npos) << state;
    std::printf("the alert command ran:\n%s", Said().c_str());
}

// The console opens a new set at midnight and goes on talking, with no word on its link: the page's
// link goes on talking too, so that a silence after midnight is still no data.
TEST_F(WebEndToEnd, TheConsolesNewSetAtMidnightKeepsTheLinkTalking) {
    const std::string zone = MidnightIn(20);
    const ZoneFor here(zone);
    Start();
    const std::string firstSet = window_->console().Logging.EventLogFileName;
    ASSERT_NO_FATAL_FAILURE(StartWeb({}, {"TZ=" + zone}));
    std::string state;
    ASSERT_TRUE(PaceUntil([&] { return Measured(state = State()); }, 15)) << state;
    ASSERT_TRUE(PaceUntil([&] { return window_->console().Logging.EventLogFileName != firstSet; }, 30));
    const std::string midnight = window_->console().Logging.EventLogFileName;
    EXPECT_TRUE(midnight.ends_with("_0000.event")) << midnight;
    // The page has read a record of the new set.
    ASSERT_TRUE(PaceUntil([&] { return Member(state = State(), "last_record").substr(12, 5) == "00:00"; },
                          3 * RecordIntervalS))
        << state;
    EXPECT_EQ(Member(state, "link"), "\"talking\"") << state;
    EXPECT_NE(state.find("\"alerts\":[]"), std::string::npos) << state;
}

} // namespace
