// A controller that stops answering while the console talks: every status lamp turns to "unknown" and
// both logs say so; when reports return, one line with the length of the silence, and the lamps take
// the reports' state again. Against a scripted controller on loopback, and against the real simulator
// stopped and continued.
#include "app/console.h"
#include "logging/u_logging.h"
#include "support/console_fixture.h"
#include "support/sim_process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<Ctl> StatusLamps() {
    std::vector<Ctl> lamps;
    for (const ControlInfo& c : Controls())
        if (c.Kind == ControlKind::Lamp && c.Parent == Ctl::GbxStatus)
            lamps.push_back(c.Id);
    return lamps;
}

size_t Count(const std::vector<std::string>& lines, const std::string& tail) {
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.ends_with(tail) ? 1 : 0;
    return n;
}

// The seconds of the last "Reports again after ... s" line, or -1.
double GapSeconds(const std::vector<std::string>& lines) {
    double seconds = -1;
    for (const std::string& line : lines)
        if (const size_t at = line.find("Reports again after "); at != std::string::npos)
            seconds = std::atof(line.c_str() + at + 20);
    return seconds;
}

class LinkLossTest : public ConsoleTest {
protected:
    void TalkTo(const std::string& port) {
        Link.ArduinoIP = "127.0.0.1";
        Link.ArduinoPort = port;
        view.SetChecked(Ctl::CbxTalk, true);
    }
    bool AllUnknown() const {
        for (const Ctl lamp : StatusLamps())
            if (view.Color(lamp) != LampUnknown)
                return false;
        return true;
    }
    bool NoneUnknown() const {
        for (const Ctl lamp : StatusLamps())
            if (view.Color(lamp) == LampUnknown)
                return false;
        return true;
    }
    size_t LostLines() const {
        return Count(DataLog(), "** No reports from the controller") +
               Count(EventLog(), ": No reports from the controller");
    }
};

// A scripted controller: the clock moves 100 ms a tick, and the peer answers each command or not.
class ScriptedLoss : public LinkLossTest {
protected:
    void SetUp() override {
        LinkLossTest::SetUp();
        TalkTo(peer.Port());
    }
    void Tick(bool answer) {
        console.TimerSendTimer();
        clock.Advance(100);
        // Without Talk nothing is sent, so nothing is waited for.
        if (peer.Receive(Flags.Talk ? 1000 : 0) && answer) {
            Report r;
            r.Status = st::HaveSync;
            const ReportDatagram d = EncodeReport(r);
            peer.Reply({d.begin(), d.end()});
            // The reply is in the console's queue before its next receive.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void Ticks(int n, bool answer) {
        for (int i = 0; i < n; ++i)
            Tick(answer);
    }
    LoopbackPeer peer;
};

TEST_F(ScriptedLoss, TwoSecondsOfSilenceMakeOneLineAndGreyLamps) {
    Ticks(10, true);
    ASSERT_EQ(view.Color(Ctl::LblStatusHaveSync), clr::Red);
    ASSERT_EQ(view.Color(Ctl::LblStatusBit10), clr::Lime);
    // The last answer is taken on the next tick; then 19 ticks without one are not yet 2 s.
    Ticks(1, false);
    Ticks(19, false);
    EXPECT_TRUE(NoneUnknown());
    EXPECT_EQ(LostLines(), 0u);
    Ticks(1, false);
    EXPECT_TRUE(AllUnknown());
    EXPECT_TRUE(DataLog().back().ends_with("** No reports from the controller"));
    EXPECT_TRUE(EventLog().back().ends_with(": No reports from the controller"));
    Ticks(80, false);
    EXPECT_EQ(LostLines(), 2u); // one line in each log, however long the silence
    EXPECT_TRUE(AllUnknown());

    // 102 ticks of 100 ms between the last report and the next.
    Ticks(2, true);
    EXPECT_TRUE(DataLog().back().ends_with("** Reports again after 10.2 s"));
    EXPECT_TRUE(EventLog().back().ends_with(": Reports again after 10.2 s"));
    EXPECT_EQ(view.Color(Ctl::LblStatusHaveSync), clr::Red);
    EXPECT_EQ(view.Color(Ctl::LblStatusCenterSeen), clr::Lime);
    EXPECT_EQ(view.Color(Ctl::LblStatusBit10), clr::Lime);
    EXPECT_TRUE(errors.Messages.empty());
}

// The clock set back an hour during the silence: its length is told by the ticks, the last one
// included, as it would have been by the clock.
TEST_F(ScriptedLoss, ASilenceWhileTheClockWasSetBackIsToldByItsTicks) {
    Ticks(10, true);
    Ticks(1, false);
    Ticks(20, false);
    ASSERT_EQ(LostLines(), 2u);
    clock.Advance(-3'600'000);
    Ticks(80, false);
    Ticks(2, true);
    EXPECT_TRUE(EventLog().back().ends_with(": Reports again after 10.2 s")) << EventLog().back();
    EXPECT_TRUE(DataLog().back().ends_with("** Reports again after 10.2 s")) << DataLog().back();
}

TEST_F(ScriptedLoss, TalkOffEndsTheWatchWithoutALine) {
    const struct {
        int silentTicks;
        size_t lostLines;
    } cases[] = {{5, 0}, {40, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.silentTicks);
        const size_t before = LostLines();
        Ticks(5, true);
        Ticks(k.silentTicks, false);
        EXPECT_EQ(LostLines() - before, k.lostLines);
        const size_t dataLines = DataLog().size(), eventLines = EventLog().size();
        view.SetChecked(Ctl::CbxTalk, false);
        Ticks(40, false);
        // Talk Off's own two lines, nothing about the silence.
        EXPECT_EQ(DataLog().size(), dataLines + 1);
        EXPECT_EQ(EventLog().size(), eventLines + 1);
        EXPECT_EQ(GapSeconds(DataLog()), -1);
        view.SetChecked(Ctl::CbxTalk, true);
        // A new session starts with the lamps' last known state and a fresh watch.
        EXPECT_TRUE(NoneUnknown());
        // Talk On's own tick has no report either: 19 silent ticks in all.
        Ticks(18, false);
        EXPECT_EQ(LostLines() - before, k.lostLines);
        Ticks(3, true);
        EXPECT_EQ(GapSeconds(DataLog()), -1);
    }
    EXPECT_TRUE(errors.Messages.empty());
}

// The real simulator, stopped for ten seconds of real time and continued.
TEST_F(LinkLossTest, StoppedSimulatorIsShownAndLoggedAndItsReturnToo) {
    using Clock = std::chrono::steady_clock;
    SimProcess sim({});
    TalkTo(sim.Port());
    Clock::time_point next = Clock::now(), last = next;
    const auto tick = [&] {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(100);
        const Clock::time_point now = Clock::now();
        clock.Advance(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
        last = now;
        console.TimerSendTimer();
    };
    const auto secondsSince = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };

    for (int i = 0; i < 20; ++i)
        tick();
    ASSERT_GT(Link.InCount, 10);
    ASSERT_TRUE(NoneUnknown());

    sim.Signal(SIGSTOP);
    // A failed check must not leave a stopped simulator that cannot end.
    struct Continue {
        SimProcess& sim;
        ~Continue() { sim.Signal(SIGCONT); }
    } const resume{sim};
    const Clock::time_point stopped = Clock::now();
    while (!AllUnknown() && secondsSince(stopped) < 5)
        tick();
    const double unknownAfter = secondsSince(stopped);
    EXPECT_TRUE(AllUnknown());
    EXPECT_LE(unknownAfter, 3.0); // 20 ticks; a loaded machine may run a tick late
    EXPECT_GE(unknownAfter, 1.8);
    EXPECT_EQ(LostLines(), 2u);

    while (secondsSince(stopped) < 10)
        tick();
    sim.Signal(SIGCONT);
    const uint8_t inCount = Link.InCount;
    while (Link.InCount == inCount && secondsSince(stopped) < 15)
        tick();
    tick();
    EXPECT_EQ(LostLines(), 2u);
    const double gap = GapSeconds(DataLog());
    EXPECT_GE(gap, 9.9);
    EXPECT_LE(gap, 12.0);
    EXPECT_EQ(GapSeconds(EventLog()), gap);
    EXPECT_TRUE(NoneUnknown());
    for (const Ctl lamp : StatusLamps())
        EXPECT_TRUE(view.Color(lamp) == clr::Red || view.Color(lamp) == clr::Lime) << lamp;
    EXPECT_TRUE(errors.Messages.empty());
}

} // namespace
