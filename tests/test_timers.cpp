/*
 * Calls the console's timer handlers by hand, one call for each tick, and checks what they leave
 * in the flags, the view, the graph, the logs and the PNG files of the working directory. No test
 * waits for real time: where the time of day matters, the test moves the fixture's clock itself.
 * Counters and flags carry over from call to call within a test, so the exact number and order of
 * ticks decide the result. The heap tests compare successive readings in the same way.
 */
#include "analysis/u_calc.h"
#include "app/console.h"
#include "app/flags.h"
#include "display/u_compass.h"
#include "display/u_lingraph.h"
#include "logging/u_logging.h"
#include "support/console_fixture.h"

#include <QImage>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TimersTest = ConsoleTest;

// Looks in the current directory only and compares the extension by case, so ".png" would not
// count.
int PngCount() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("."))
        n += e.path().extension() == ".PNG";
    return n;
}

TEST_F(TimersTest, TenDaysAlertOnTick864002ThenTheLampBlinks) {
    // Ten days of 86400 seconds make 864000 ticks; one more must still leave the flag clear.
    for (int i = 0; i < 864001; ++i)
        console.TimerTenDaysTimer();
    EXPECT_FALSE(Flags.TenDaysAlert);
    console.TimerBlinkTimer();
    EXPECT_EQ(view.Color(Ctl::LblTenDaysAlert), clr::Lime);
    console.TimerTenDaysTimer();
    EXPECT_TRUE(Flags.TenDaysAlert);
    std::vector<TColor> colours;
    for (int i = 0; i < 4; ++i) {
        console.TimerBlinkTimer();
        colours.push_back(view.Color(Ctl::LblTenDaysAlert));
    }
    // Blink was true after the first tick above, so the next one turns it false.
    EXPECT_EQ(colours, (std::vector<TColor>{clr::Lime, clr::Red, clr::Lime, clr::Red}));
}

TEST_F(TimersTest, RawHallRecordsEachSecondAndSlowColumnOnThe361stTick) {
    Calc.PrecessionAngle_Degrees = 90;
    for (int i = 0; i < 360; ++i)
        console.TimerSixMinutesTimer();
    EXPECT_EQ(LinGraph.Trace4[500], 0);
    EXPECT_EQ(HallLog().size(), 1u);
    console.TimerSixMinutesTimer();
    EXPECT_EQ(LinGraph.Trace4[500], 80);
    view.SetChecked(Ctl::CbxLogRaw, true);
    console.TimerSixMinutesTimer();
    console.TimerSixMinutesTimer();
    // The log held one line after 360 ticks; the two ticks with the box set bring it to three.
    EXPECT_EQ(HallLog().size(), 3u);
    EXPECT_TRUE(HallLog().back().ends_with(" *,   0,   0,   0,   0"));
    // With the two ticks above these make 360 since the first column, so the last is tick 721. It
    // writes the second column at 500 and the earlier 80 moves to 499.
    for (int i = 0; i < 358; ++i)
        console.TimerSixMinutesTimer();
    EXPECT_EQ(LinGraph.Trace4[499], 80); // the next column after 360 more ticks
    EXPECT_EQ(LinGraph.Trace4[500], 80);
}

TEST_F(TimersTest, FastPicturesClearAtSecondOneSaveAtSixAndMarkTheNextRecordOnly) {
    view.SetChecked(Ctl::CbxAutoSaveFast, true);
    int clears = 0;
    auto countClears = [this] {
        int n = 0;
        for (const auto& l : EventLog())
            n += l.ends_with("ClearCompass Click");
        return n;
    };
    for (int second = 1; second <= 10; ++second) {
        console.TimerScreenShotTimer();
        clock.Advance(1000);
    }
    EXPECT_EQ(PngCount(), 0); // the cycle starts when Seconds reaches 10
    for (int second = 1; second <= 10; ++second) {
        console.TimerScreenShotTimer();
        clock.Advance(1000);
        // Read right after the cycle's first tick but over the whole log, so the 1 expected below
        // also shows that the ten ticks before the cycle cleared nothing.
        if (second == 1)
            clears = countClears();
        if (second == 5) {
            EXPECT_EQ(PngCount(), 0);
        }
        if (second == 6) {
            EXPECT_EQ(PngCount(), 1);
        }
    }
    EXPECT_EQ(clears, 1);
    EXPECT_TRUE(Flags.MadeCompassScreenshot);
    for (const auto& e : fs::directory_iterator("."))
        if (e.path().extension() == ".PNG") {
            // The save falls on tick 16, after 15 advances from 07:04:09, so the minute in the
            // name is still 04.
            EXPECT_TRUE(e.path().filename().string().starts_with("Compass 25-02-03_07-04-"));
            // Reading the file back also catches a broken one: an image that fails to load has
            // size 0 x 0.
            EXPECT_EQ(QImage(QString::fromStdString(e.path().string())).size(), QSize(331, 331));
        }
    // The next centre-pass record carries the mark, the one after it not.
    for (int i = 0; i < 2; ++i) {
        Report r;
        r.Status = st::SeenCenter | st::HalfSwing;
        r.AdcHallNorth = r.AdcHallSouth = r.AdcHallEast = r.AdcHallWest = 100;
        const ReportDatagram d = EncodeReport(r);
        // The encoded report goes straight into the receive buffer, so no link is needed before
        // the message is processed.
        std::copy(d.begin(), d.end(), Link.InMessage.begin());
        console.ProcessInMessage();
    }
    const auto data = DataLog();
    EXPECT_TRUE(data[data.size() - 2].ends_with("ScreenShot,"));
    EXPECT_FALSE(data.back().ends_with("ScreenShot,"));
    EXPECT_FALSE(Flags.MadeCompassScreenshot);
}

TEST_F(TimersTest, AutoSaveTickedAtSevenAndAHalfMinutesSavesAtTenMinutesSixSeconds) {
    int tick = 0;
    // Takes the tick number to reach, not a count of ticks. The clock moves after each call, so
    // tick 601 sees 600 seconds past 07:04:09, which is 07:14:09.
    auto runTo = [&](int until) {
        while (tick < until) {
            console.TimerScreenShotTimer();
            ++tick;
            clock.Advance(1000);
        }
    };
    runTo(450);
    view.SetChecked(Ctl::CbxAutoSave, true);
    runTo(600);
    EXPECT_EQ(view.Text(Ctl::TbxLastCleared), "");
    runTo(601);
    EXPECT_EQ(view.Text(Ctl::TbxLastCleared), "07:14:09"); // cleared on tick 601, at 10 min 1 s
    runTo(605);
    EXPECT_EQ(PngCount(), 0);
    runTo(606);
    EXPECT_EQ(PngCount(), 1);
    // Saves lie 300 ticks apart, 606 + 300 = 906, so one tick earlier the count must not have
    // moved.
    runTo(905);
    EXPECT_EQ(PngCount(), 1);
    runTo(906);
    EXPECT_EQ(PngCount(), 2); // the next at 15 minutes 6 seconds
}

TEST_F(TimersTest, NoStampOnTheCompassBeforeTalkWasChanged) {
    console.ButtClearCompassClick();
    // A deep copy, so that what the next tick paints cannot reach the picture compared with.
    const QImage before = view.WindowCanvas().Image().copy();
    console.TimerScreenShotTimer();
    EXPECT_EQ(view.WindowCanvas().Image(), before);
    // On and off again leaves the box as it was: the change counts, not the state.
    view.SetChecked(Ctl::CbxTalk, true);
    view.SetChecked(Ctl::CbxTalk, false);
    // Taken after the toggling, so that a difference below can come only from the timer tick.
    const QImage cleared = view.WindowCanvas().Image().copy();
    console.TimerScreenShotTimer();
    EXPECT_NE(view.WindowCanvas().Image(), cleared);
    // White stamp pixels in the square's upper-left corner.
    bool white = false;
    // Both loops test the flag, or the next pixel would overwrite a hit.
    for (int y = 5; y < 20 && !white; ++y)
        for (int x = 514; x < 640 && !white; ++x)
            white = view.WindowCanvas().Pixel(x, y) == clr::White;
    EXPECT_TRUE(white);
}

// Kept outside the tests so that FakeHeap, which takes no arguments, can return what a test sets
// between two ticks.
HeapStatusRecord heapNow;
HeapStatusRecord FakeHeap() {
    return heapNow;
}

TEST_F(TimersTest, HeapReportListsChangesAgainstTheLastReport) {
    const size_t before = EventLog().size();
    // The real allocator's figures; under AddressSanitizer's allocator glibc reports zeros, so stand-in
    // figures take their place there.
    if (console.ReadHeapStatus().CurrHeapUsed == 0) {
        heapNow = {4096, 3000, 4096, 2500, 1596};
        console.HeapSource = FakeHeap;
    }
    console.TimerCheckHeapTimer();
    auto events = EventLog();
    // A report is one heading and five figures, six lines.
    ASSERT_EQ(events.size(), before + 6);
    EXPECT_TRUE(events[before].ends_with(": Change found in Heap properties:"));
    const HeapStatusRecord real = Timers.HeapStatus;
    EXPECT_GT(real.CurrHeapUsed, 0u);
    EXPECT_TRUE(events[before + 3].ends_with(
        fmt::format(": CurrHeapSize was: {:10d} diff: {:6d}", 0, -static_cast<int64_t>(real.CurrHeapSize))));

    // Frozen figures from here on: the real ones can shift with the test's own allocations.
    console.HeapSource = FakeHeap;
    heapNow = real;
    console.TimerCheckHeapTimer();
    EXPECT_EQ(EventLog().size(), before + 6); // nothing changed, nothing written
    // One changed figure brings the whole block of six lines again. The difference is old minus
    // new, so growth by 100 reads -100.
    heapNow.CurrHeapFree = real.CurrHeapFree + 100;
    console.TimerCheckHeapTimer();
    events = EventLog();
    ASSERT_EQ(events.size(), before + 12);
    EXPECT_TRUE(events.back().ends_with(
        fmt::format(": CurrHeapFree was: {:10d} diff: {:6d}", real.CurrHeapFree, -100)));
}

TEST_F(TimersTest, HeapPeakBetweenTwoReadingsIsTheAllocatorsOwn) {
    const HeapStatusRecord first = console.ReadHeapStatus();
    if (first.CurrHeapUsed == 0)
        GTEST_SKIP() << "this allocator reports no figures (AddressSanitizer)";
    // 96 MB in blocks small enough to come from the arena, gone again before the next reading.
    constexpr size_t Block = 16 * 1024, Blocks = 6144;
    std::vector<std::unique_ptr<char[]>> blocks;
    for (size_t i = 0; i < Blocks; ++i) {
        blocks.emplace_back(new char[Block]);
        blocks.back()[0] = 1;
    }
    while (!blocks.empty())
        blocks.pop_back();
    // glibc may keep freed blocks for reuse; trimming hands them back, so the current size can
    // fall below the 96 MB.
    malloc_trim(0);
    const HeapStatusRecord second = console.ReadHeapStatus();
    // No reading was taken while the blocks were held, so a maximum kept from the readings alone
    // would miss this peak.
    EXPECT_GE(second.MaxHeapSize, Block * Blocks);
    EXPECT_LT(second.CurrHeapSize, Block * Blocks);
}

} // namespace
