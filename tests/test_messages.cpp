/*
 * Feeds hand-made controller reports to the console and checks what they change: readings, flags,
 * lamps, memo, event log, graph and compass scale. Each report is encoded, copied into the link's
 * input buffer and processed at once, with no socket or timer in between, so one call stands for
 * exactly one received report. State carries over from report to report, such as the lamp
 * countdowns, the previous centre time and the half-swing bit, so the order of calls within a test
 * matters.
 */
#include "app/console.h"
#include "app/flags.h"
#include "display/u_lingraph.h"
#include "logging/u_logging.h"
#include "support/console_fixture.h"

#include <gtest/gtest.h>

namespace {

class MessagesTest : public ConsoleTest {
protected:
    // The four Hall readings are equal, so both axes have a difference of zero and a sum that is
    // not zero.
    void Receive(uint16_t status, uint16_t tPassCenter = 0) {
        Report r;
        r.Status = status;
        r.TPassCenter = tPassCenter;
        r.AdcHallNorth = r.AdcHallSouth = r.AdcHallEast = r.AdcHallWest = 100;
        Deliver(r);
    }
    // Takes a whole report, for tests that need fields other than the status and the centre time.
    void Deliver(const Report& r) {
        const ReportDatagram d = EncodeReport(r);
        std::copy(d.begin(), d.end(), Link.InMessage.begin());
        console.ProcessInMessage();
    }
    TColor Lamp(Ctl lamp) const { return view.Color(lamp); }
    size_t EventLines() const { return EventLog().size(); }
};

TEST_F(MessagesTest, CentrePassRunsOnceAndLightsTheLampForFourReports) {
    Flags.ShowOnMemo = true;
    Receive(0);
    Receive(0);
    Receive(st::SeenCenter, 20000);
    EXPECT_TRUE(Readings.SeenCenter);
    // There was no earlier pass, so the difference is taken from 0: 20000 - 0.
    EXPECT_EQ(Readings.TPassCenterDiff, 20000);
    EXPECT_EQ(Readings.PrevTPassCenter, 20000);
    EXPECT_EQ(view.MemoLines(), std::vector<std::string>{" 20000 20000 "});
    EXPECT_EQ(LinGraph.Trace1[500], 20000);
    // The list starts with the lamp after the report that had the bit. With three more reports
    // that makes four red, and the fourth report without the bit turns it to lime.
    std::vector<TColor> lamp{Lamp(Ctl::LblStatusCenterSeen)};
    for (int i = 0; i < 4; ++i) {
        Receive(0);
        lamp.push_back(Lamp(Ctl::LblStatusCenterSeen));
    }
    EXPECT_EQ(lamp, (std::vector<TColor>{clr::Red, clr::Red, clr::Red, clr::Red, clr::Lime}));
    // Still one memo line: the reports that only count the lamp down do not run the pass again.
    EXPECT_EQ(view.MemoLines().size(), 1u);
}

TEST_F(MessagesTest, ConsecutiveCentrePassesRunTwiceAndDifferencesDoNotWrap) {
    Flags.ShowOnMemo = true;
    Receive(st::SeenCenter, 20000);
    // The bit stays set from one report to the next, yet this is a new pass: a second memo line, a
    // difference of 19950 - 20000 = -50, and a countdown that starts again from the full length.
    Receive(st::SeenCenter, 19950);
    EXPECT_EQ(Readings.TPassCenterDiff, -50);
    EXPECT_EQ(view.MemoLines().size(), 2u);
    for (int i = 0; i < 3; ++i) {
        Receive(0);
        EXPECT_EQ(Lamp(Ctl::LblStatusCenterSeen), clr::Red) << i;
    }
    Receive(0);
    EXPECT_EQ(Lamp(Ctl::LblStatusCenterSeen), clr::Lime);
    Receive(st::SeenCenter, 65000);
    Receive(st::SeenCenter, 500);
    // 500 - 65000 = -64500. Kept in 16 bits it would wrap to 1036, so the difference needs a wider
    // signed type.
    EXPECT_EQ(Readings.TPassCenterDiff, -64500);
    EXPECT_EQ(view.MemoLines().back(), "   500 -64500 ");
}

TEST_F(MessagesTest, MissedPassesGoToEventLogAndMemoInOrder) {
    const size_t before = EventLines();
    Receive(st::MissedCenter);
    // One report with both bits gives two lines, Rim_1 before Rim_2, so two reports make three
    // events.
    Receive(st::MissedRim_1 | st::MissedRim_2);
    const auto events = EventLog();
    ASSERT_EQ(events.size(), before + 3);
    EXPECT_TRUE(events[before].ends_with(": Center Pass Missed"));
    EXPECT_TRUE(events[before + 1].ends_with(": Missed Rim_1"));
    EXPECT_TRUE(events[before + 2].ends_with(": Missed Rim_2"));
    EXPECT_EQ(view.MemoLines(),
              (std::vector<std::string>{"Center Pass Missed", "Missed Rim_1", "Missed Rim_2"}));
    EXPECT_EQ(Lamp(Ctl::LblStatusCenterMissed), clr::Red);
    EXPECT_EQ(Lamp(Ctl::LblStatusMissedRim_2), clr::Red);
}

TEST_F(MessagesTest, HallOnlyFreezesLampsAndLeavesNoCountdownBehind) {
    Flags.HallOnly = true;
    // Both bits arrive while "Hall Only" is on: the lamp stays lime, no countdown starts and the
    // centre time 1234 is not taken.
    Receive(st::SeenCenter | st::MissedCenter, 1234);
    EXPECT_EQ(Lamp(Ctl::LblStatusCenterSeen), clr::Lime);
    EXPECT_EQ(Readings.SeenCenterCnt, 0);
    EXPECT_EQ(Readings.TPassCenterDiff, 0);
    const size_t before = EventLines();
    Flags.HallOnly = false;
    // A pass remembered from the "Hall Only" time would show here as a difference of 777 or a late
    // event line.
    Receive(0, 777); // no pass seen after "Hall Only": nothing to act on
    EXPECT_EQ(Readings.TPassCenterDiff, 0);
    EXPECT_EQ(EventLines(), before);
    EXPECT_EQ(Lamp(Ctl::LblStatusCenterSeen), clr::Lime);
}

TEST_F(MessagesTest, StatusFlagsAndLamps) {
    Receive(st::SeenRim_2 | st::HaveSync | st::GeneralError | st::UseMaximalDriveWidth | 0x4C00);
    EXPECT_EQ(Lamp(Ctl::LblStatusSeenRim_2), clr::Red);
    EXPECT_EQ(Lamp(Ctl::LblStatusSeenRim_1), clr::Lime);
    EXPECT_EQ(Lamp(Ctl::LblStatusHaveSync), clr::Red);
    EXPECT_EQ(Lamp(Ctl::LblStatusGeneralError), clr::Red);
    EXPECT_EQ(Lamp(Ctl::LblStatusMaxDriveLevel), clr::Red);
    EXPECT_TRUE(Flags.UseMaximalDriveWidth);
    EXPECT_FALSE(Flags.UseMinimalDriveWidth);
    EXPECT_FALSE(Readings.SeenRim_1);
    Receive(0);
    // This lamp follows its bit directly and goes out with the first report that lacks it, unlike
    // the lamps of the passes.
    EXPECT_EQ(Lamp(Ctl::LblStatusHaveSync), clr::Lime);
    EXPECT_EQ(Lamp(Ctl::LblStatusSeenRim_2), clr::Red); // countdown, not the bit
}

TEST_F(MessagesTest, ReadingsShowInTheirFormats) {
    Report r;
    r.FirmwareVersionNumber = 240;
    r.TemperatureBME = 235;
    r.BaroBME = 10132;
    r.HygroBME = -5;
    r.TPassCenter = 41234;
    r.AdcCenter = 7;
    r.AmplitudeFromRim_mm = 1234;
    r.TemperatureTop = 21;
    Deliver(r);
    // The leading spaces belong to the expected texts, as each box pads to its own width.
    // Temperature and pressure arrive in tenths: 235 shows as 23.5 and 10132 as 1013.2.
    EXPECT_EQ(view.Text(Ctl::TbxFirmwareVersion), "   240");
    EXPECT_EQ(view.Text(Ctl::TbxTemperatureBME), " 23.5");
    EXPECT_EQ(view.Text(Ctl::TbxBaroBME), "  1013.2");
    EXPECT_EQ(view.Text(Ctl::TbxHygroBME), " -5");
    EXPECT_EQ(view.Text(Ctl::TbxTPassCenter), "41234");
    EXPECT_EQ(view.Text(Ctl::TbxAdcCenter), "  7");
    EXPECT_EQ(view.Text(Ctl::TbxAmplitudeFromRim_mm), "1234");
    EXPECT_EQ(view.Text(Ctl::TbxTemperatureTop), "   21");
    r.TemperatureBME = -10; // bytes F6 FF
    Deliver(r);
    // -10 is 0xFFF6 in 16 bits and the low byte is sent first, so F6 stands at index 30. Read
    // without a sign it would show as 6552.6.
    EXPECT_EQ(Link.InMessage[30], 0xF6);
    EXPECT_EQ(view.Text(Ctl::TbxTemperatureBME), " -1.0");
}

// The scale and factor boxes are read as numbers: whole for the scale, real with "." for the factor;
// text that is no number reads as 0.
TEST_F(MessagesTest, ScaleAndFactorBoxesAreReadAsNumbers) {
    // Enlarge multiplies the scale by four, 250 to 1000. "$10" is hexadecimal and gives 16, while
    // 99999999999 does not fit in 32 bits and reads as 0, like text that is no number.
    const struct {
        const char *scale, *factor;
        bool enlarge;
        int32_t compassScale;
        double factorRead;
    } cases[] = {
        {"250", "0.1", false, 250, 0.1}, {"250", "0.1", true, 1000, 0.1},  {"$10", "1", false, 16, 1},
        {"abc", "0,1", false, 0, 0},     {"99999999999", "x", true, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.scale << " " << k.factor);
        view.SetText(Ctl::TbxCompassScale, k.scale);
        view.SetText(Ctl::TbxHallZeroAverageFactor, k.factor);
        Flags.Enlarge = k.enlarge;
        // A value that no case expects, so a factor of 0 proves that the box was read and not that
        // nothing happened.
        Calc.HallZeroAverageFactor = -1;
        // The half-swing bit has to be set first: the period ends when a later report comes
        // without it.
        Receive(st::HalfSwing);
        Receive(0); // the period ends: the factor is taken
        EXPECT_EQ(Compass.CompassScale, k.compassScale);
        EXPECT_EQ(Calc.HallZeroAverageFactor, k.factorRead);
    }
}

} // namespace
