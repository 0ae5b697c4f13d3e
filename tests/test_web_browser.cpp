// pendulum-web in a real browser: Debian's chromium, headless, driven by tests/web/browser_check.js.
#include "support/test_support.h"
#include "web/web_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace webtest;

namespace {

// Runs pendulum-web on a log folder made in a temporary directory and has a node script check its
// pages in a headless browser. The first browser path that exists is used, and an empty answer
// skips the test. The script gets the address, the log file and a ready record body through its
// environment. Its exit status and printed text decide the result.
std::string Chromium() {
    for (const char* p : {"/usr/bin/chromium", "/usr/lib/chromium/chromium", "/usr/bin/chromium-browser"})
        if (fs::exists(p))
            return p;
    return {};
}

// Runs a check script of tests/web under node with the environment given before it; its output.
std::string RunCheck(const std::string& env, const std::string& script, int& status) {
    const std::string cmd = fmt::format("NODE_PATH={}/node_modules {} node {}/{} 2>&1", PENDULUM_WEB_NPM_DIR,
                                        env, PENDULUM_WEB_TEST_DIR, script);
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        status = -1;
        return "cannot start node";
    }
    std::string out;
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), buf.size(), p))
        out += buf.data();
    status = ::pclose(p);
    return out;
}

} // namespace

TEST(WebBrowser, ShowsTheLogLiveAndFitsTheVisitorsScreens) {
    const std::string chromium = Chromium();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    TempWorkDir tmp;
    // Records a second apart that stopped four seconds ago: stale at once, live again when one comes.
    const std::string set = SetName(web::NowMs() - 904'000);
    const fs::path log = tmp.Path() / "logs" / (set + ".log");
    fs::create_directories(log.parent_path());
    WriteLog(log, web::NowMs() - 4000, 900, 1000);
    // The operator's lines among many Heap blocks, which the page folds away, all on one day of the
    // console's (the day a page's link shows whole), also when midnight falls near them.
    int64_t at = web::NowMs() - 903'000;
    if (Stamp(at).substr(0, 8) != Stamp(at + 2100).substr(0, 8))
        at += 2200;
    const std::string eventDay = "20" + Stamp(at).substr(0, 8);
    {
        std::ofstream ev(tmp.Path() / "logs" / (set + ".event"));
        ev << Stamp(at) << ": Talk On\n" << Stamp(at + 1000) << ": bob touched by a visitor\n";
        for (int i = 0; i < 60; ++i) {
            ev << Stamp(at + 2000 + i) << ": Change found in Heap properties:\n";
            for (int k = 0; k < 5; ++k)
                ev << Stamp(at + 2000 + i) << ": MaxHeapSize  was:          0 diff: -1000000\n";
        }
    }
    web::ModelOptions o;
    o.Dir = log.parent_path();
    o.Analysis.LatitudeDeg = 52;
    o.PollSeconds = 0.2;
    Running web(o);

    const char* shots = std::getenv("PENDULUM_WEB_SHOTS");
    int status = 0;
    const std::string out = RunCheck(
        fmt::format("WEB_URL={} LOG_FILE={} RECORD_BODY='{}' EVENT_DAY={} CHROMIUM={} SHOTS={}", web.Url(),
                    log.string(), RecordBody(-77, 15), eventDay, chromium, shots ? shots : ""),
        "browser_check.js", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("all checks passed"), std::string::npos) << out;
    std::printf("%s", out.c_str());
}

TEST(WebBrowser, BothPagesSayAtOnceThatTheyLostTheirServer) {
    const std::string chromium = Chromium();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    TempWorkDir tmp;
    const fs::path dir = tmp.Path() / "logs";
    fs::create_directories(dir);
    const std::string set = SetName(web::NowMs() - 904'000);
    WriteLog(dir / (set + ".log"), web::NowMs() - 4000, 900, 1000);
    std::ofstream(dir / (set + ".event")) << Stamp(web::NowMs() - 903'000) << ": Talk On\n";
    int status = 0;
    const std::string out =
        RunCheck(fmt::format("WEB_BIN={} LOG_DIR={} CHROMIUM={}", PENDULUM_WEB_PATH, dir.string(), chromium),
                 "server_lost_check.js", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("all checks passed"), std::string::npos) << out;
    std::printf("%s", out.c_str());
}
