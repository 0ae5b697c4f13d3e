/*
 * Runs the console against a loopback peer that plays the controller, and checks what goes over
 * UDP, what the view shows and what the logs say. One timer tick takes at most one waiting report
 * and, while talk is on, sends one 30-byte command, so a reply to a command is seen on the
 * following tick. A tick must come before the first reply, because the controller learns the
 * console's port from the command it receives. The last test needs no socket and checks report
 * decoding alone.
 */
#include "app/console.h"
#include "app/flags.h"
#include "link/readings.h"
#include "logging/u_logging.h"
#include "support/console_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The encoded report is 41 bytes long: a length byte holding 40, then 40 bytes that begin with the
// firmware number, low byte first. That is why 240 is shown as "240: 000: ".
std::vector<uint8_t> ValidReport(uint16_t firmware = 240) {
    Report r;
    r.FirmwareVersionNumber = firmware;
    r.AdcHallNorth = r.AdcHallSouth = r.AdcHallEast = r.AdcHallWest = 100;
    const ReportDatagram d = EncodeReport(r);
    return {d.begin(), d.end()};
}

// The low byte comes first: 0x00 followed by 0x08 gives 0x0800.
uint16_t CommandWord(const std::vector<uint8_t>& d) {
    return static_cast<uint16_t>(d[0] | d[1] << 8);
}

class LinkTest : public ConsoleTest {
protected:
    // The address and port are set after the base set-up and before a test turns talk on, since
    // the socket exists only while talk is on.
    void SetUp() override {
        ConsoleTest::SetUp();
        Link.ArduinoIP = "127.0.0.1";
        Link.ArduinoPort = controller.Port();
    }
    void TalkOn() { view.SetChecked(Ctl::CbxTalk, true); }
    void TalkOff() { view.SetChecked(Ctl::CbxTalk, false); }
    // One tick; returns the command datagram the controller got.
    std::vector<uint8_t> Tick() {
        console.TimerSendTimer();
        // Receiving also tells the controller whom to reply to, so a tick must come before
        // AnswerAndTick or a use of LastSenderPort.
        auto got = controller.Receive();
        EXPECT_TRUE(got.has_value());
        return got.value_or(std::vector<uint8_t>{});
    }
    // The controller answers the last command, and the next tick takes the answer.
    void AnswerAndTick(const std::vector<uint8_t>& report) {
        controller.Reply(report);
        Tick();
    }
    LoopbackPeer controller;
};

TEST_F(LinkTest, CommandDatagramCarriesStoreRequestFirstThenTheDriveBitAndTheParameters) {
    TalkOn();
    const auto first = Tick();
    ASSERT_EQ(first.size(), 30u);
    EXPECT_EQ(CommandWord(first), cmd::StoreInEEPROM | cmd::EnableDrive);
    const auto second = Tick();
    // The store request went out with the first command only; 0x0800 is the drive bit alone.
    EXPECT_EQ(second[0], 0x00);
    EXPECT_EQ(second[1], 0x08);
    EXPECT_EQ(second[2], 0x50); // 18000 = 0x4650, low byte first
    EXPECT_EQ(second[3], 0x46);
    for (int i = 22; i < 30; ++i)
        EXPECT_EQ(second[i], 0) << i;
    EXPECT_EQ(DecodeCommand(CommandDatagram{}).Command, 0);
    CommandDatagram bytes;
    std::copy(second.begin(), second.end(), bytes.begin());
    EXPECT_EQ(DecodeCommand(bytes).Parameters, Params);
}

TEST_F(LinkTest, OneShotBitsGoOutOnceAndWaitWhileIdle) {
    // Talk is still off, so the clicks only set flags. The drive box is unticked below so that its
    // bit, otherwise part of each command, stays out of the words compared.
    console.ButtReSyncClick();
    console.ButtReSyncClick();
    console.ButtResetArduinoClick();
    console.ButtOtherHalfClick();
    console.ButtClearDidResetMyselfClick();
    view.SetChecked(Ctl::CbxEnableDrive, false);
    console.TimerSendTimer(); // idle: nothing sent, flags wait
    EXPECT_FALSE(controller.Receive(50).has_value());
    TalkOn();
    EXPECT_EQ(CommandWord(Tick()), cmd::ForceResync | cmd::ResetArduino | cmd::InvertHalfSwing |
                                       cmd::ClearDidResetMyself | cmd::StoreInEEPROM);
    EXPECT_EQ(CommandWord(Tick()), 0x0000);
    view.SetChecked(Ctl::CbxForceMaximumDriveWidth, true);
    EXPECT_EQ(CommandWord(Tick()), cmd::ForceMaximalDriveWidth);
    // Ticking the minimum box unticks the maximum one, so the next word carries a single force
    // bit.
    view.SetChecked(Ctl::CbxForceMinimumDriveWidth, true);
    EXPECT_FALSE(view.Checked(Ctl::CbxForceMaximumDriveWidth));
    EXPECT_EQ(CommandWord(Tick()), cmd::ForceMinimalDriveWidth);
    // Resync pressed twice: two pairs of log lines, one bit.
    const auto data = DataLog();
    EXPECT_EQ(std::count_if(data.begin(), data.end(),
                            [](const std::string& l) { return l.ends_with("** ForceResync"); }),
              2);
}

TEST_F(LinkTest, TickWithoutReportShowsZeroAndStillSends) {
    TalkOn();
    Tick();
    EXPECT_EQ(view.Text(Ctl::TbxInMessageLength), "  0");
    EXPECT_EQ(view.Text(Ctl::TbxInMessage), "");
    EXPECT_EQ(view.Text(Ctl::TbxOutMessageLength), " 30");
    EXPECT_EQ(view.Text(Ctl::TbxOutMessageCount), "  1");
    // Each byte is shown as five characters, so 30 bytes give 150.
    EXPECT_EQ(view.Text(Ctl::TbxOutMessage).size(), 150u);
    EXPECT_EQ(Link.InCount, 0);
}

TEST_F(LinkTest, ValidReportIsShownDecodedAndCounted) {
    TalkOn();
    Tick();
    AnswerAndTick(ValidReport(240));
    EXPECT_EQ(view.Text(Ctl::TbxInMessageLength), " 40");
    EXPECT_EQ(view.Text(Ctl::TbxInMessage).size(), 200u);
    EXPECT_EQ(view.Text(Ctl::TbxInMessage).substr(0, 10), "240: 000: ");
    EXPECT_EQ(view.Text(Ctl::TbxInMessageCount), "  1");
    EXPECT_EQ(view.Text(Ctl::TbxFirmwareVersion), "   240");
}

TEST_F(LinkTest, CountsWrapAndRunOnAcrossTalkOffAndOn) {
    TalkOn();
    Tick();
    // One plain tick and 254 answered ones make 254 reports in and 255 commands out, which brings
    // both counts close to the step from 255 back to 0.
    for (int i = 0; i < 254; ++i)
        AnswerAndTick(ValidReport());
    EXPECT_EQ(view.Text(Ctl::TbxInMessageCount), "254");
    TalkOff();
    EXPECT_EQ(Link.UDP, nullptr);
    // The old socket is gone, so the controller must get a command from the new one before it can
    // answer.
    TalkOn();
    EXPECT_EQ(view.Text(Ctl::TbxOutMessageCount), "255");
    Tick(); // new socket: the first tick has no report
    EXPECT_EQ(view.Text(Ctl::TbxOutMessageCount), "  0");
    AnswerAndTick(ValidReport());
    EXPECT_EQ(view.Text(Ctl::TbxInMessageCount), "255");
    AnswerAndTick(ValidReport());
    EXPECT_EQ(view.Text(Ctl::TbxInMessageCount), "  0");
}

TEST_F(LinkTest, ReportsFromAnotherAddressAreIgnored) {
    TalkOn();
    Tick();
    LoopbackPeer stranger("127.0.0.2");
    stranger.SendTo("127.0.0.1", controller.LastSenderPort(), ValidReport());
    Tick();
    EXPECT_EQ(view.Text(Ctl::TbxInMessageLength), "  0");
    EXPECT_EQ(Link.InCount, 0);
}

TEST_F(LinkTest, LongDatagramIsTakenOnItsFirst41BytesAndShortOneIsShownOnly) {
    TalkOn();
    Tick();
    auto longer = ValidReport(300);
    // The extra bytes lie beyond the 41 that are read, so the report still counts and is decoded.
    longer.resize(60, 0xEE);
    AnswerAndTick(longer);
    EXPECT_EQ(Link.InCount, 1);
    EXPECT_EQ(view.Text(Ctl::TbxFirmwareVersion), "   300");

    auto shorter = ValidReport(500);
    // The length byte still says 40, and the view shows that number, not the 20 bytes that
    // arrived.
    shorter.resize(20);
    AnswerAndTick(shorter);
    EXPECT_EQ(view.Text(Ctl::TbxInMessageLength), " 40");
    EXPECT_EQ(view.Text(Ctl::TbxInMessage).size(), 200u);
    EXPECT_EQ(Link.InCount, 1);                              // not counted
    EXPECT_EQ(view.Text(Ctl::TbxFirmwareVersion), "   300"); // not decoded

    // The size is right but the length byte says 12, so 12 * 5 = 60 characters are shown and the
    // report is not counted.
    std::vector<uint8_t> other(41, 0);
    other[0] = 12;
    AnswerAndTick(other);
    EXPECT_EQ(view.Text(Ctl::TbxInMessageLength), " 12");
    EXPECT_EQ(view.Text(Ctl::TbxInMessage).size(), 60u);
    EXPECT_EQ(Link.InCount, 1);
}

TEST_F(LinkTest, AFloodingControllerIsTakenOneDatagramPerTick) {
    TalkOn();
    Tick();
    for (int i = 0; i < 2000; ++i)
        controller.Reply(ValidReport(static_cast<uint16_t>(i)));
    // The 20 ticks take reports 0 to 19; the tick before the flood brings the commands sent to 21.
    for (int i = 0; i < 20; ++i)
        Tick();
    EXPECT_EQ(Link.InCount, 20);
    EXPECT_EQ(Link.OutCount, 21);
    EXPECT_EQ(view.Text(Ctl::TbxFirmwareVersion), "    19"); // oldest first, one each tick
    EXPECT_TRUE(errors.Messages.empty());
}

TEST_F(LinkTest, ASilentControllerLeavesEverythingButTheCountsOfSentDatagrams) {
    TalkOn();
    Tick();
    AnswerAndTick(ValidReport(77));
    // The first tick, the answered one and 30 silent ones make 32 commands. The shown length falls
    // back to 0, while the report count and the decoded firmware number stay.
    for (int i = 0; i < 30; ++i)
        Tick();
    EXPECT_EQ(view.Text(Ctl::TbxInMessageLength), "  0");
    EXPECT_EQ(view.Text(Ctl::TbxInMessageCount), "  1");
    EXPECT_EQ(view.Text(Ctl::TbxFirmwareVersion), "    77");
    EXPECT_EQ(Link.OutCount, 32);
    EXPECT_TRUE(errors.Messages.empty());
}

TEST_F(LinkTest, TalkOnAndOffWriteTheirLinesInOrder) {
    TalkOn();
    TalkOff();
    const auto data = DataLog();
    const auto events = EventLog();
    ASSERT_GE(data.size(), 2u);
    EXPECT_TRUE(data[data.size() - 2].ends_with("** Talk On"));
    EXPECT_TRUE(data.back().ends_with("** Talk Off"));
    // Turning talk on also clears the compass, hence the event line between the two.
    ASSERT_GE(events.size(), 3u);
    EXPECT_TRUE(events[events.size() - 3].ends_with(": Talk On"));
    EXPECT_TRUE(events[events.size() - 2].ends_with(": ClearCompass Click"));
    EXPECT_TRUE(events.back().ends_with(": Talk Off"));
    EXPECT_FALSE(Flags.Talk);
}

} // namespace

// Reading a report: the fields as decoded, and each status bit as its own flag and no other.
TEST(ReadReport, EachStatusBitIsItsOwnFlag) {
    using Flag = bool ReportReading::*;
    // Each row names the flags its bits must set, and the others must stay clear. 0x4C00 is bits
    // 10, 11 and 14, which belong to no flag.
    const struct {
        uint16_t bits;
        std::vector<Flag> set;
    } cases[] = {
        {0, {}},
        {st::SeenCenter, {&ReportReading::SeenCenter}},
        {st::MissedCenter, {&ReportReading::MissedCenter}},
        {st::HalfSwing, {&ReportReading::HalfSwing}},
        {st::HaveSync, {&ReportReading::HaveSync}},
        {st::SeenRim_1, {&ReportReading::SeenRim_1}},
        {st::MissedRim_1, {&ReportReading::MissedRim_1}},
        {st::SeenRim_2, {&ReportReading::SeenRim_2}},
        {st::MissedRim_2, {&ReportReading::MissedRim_2}},
        {st::UseMinimalDriveWidth, {&ReportReading::UseMinimalDriveWidth}},
        {st::UseMaximalDriveWidth, {&ReportReading::UseMaximalDriveWidth}},
        {st::DidResetMyself, {&ReportReading::DidResetMyself}},
        {st::DidResyncMyself, {&ReportReading::DidResyncMyself}},
        {st::GeneralError, {&ReportReading::GeneralError}},
        {0x4C00, {}}, // the unused bits
        {st::SeenRim_2 | st::HaveSync | st::GeneralError,
         {&ReportReading::SeenRim_2, &ReportReading::HaveSync, &ReportReading::GeneralError}},
    };
    // Both loops below go through this list, so a flag missing here would go unchecked when it is
    // wrongly set.
    const Flag all[] = {&ReportReading::SeenCenter,
                        &ReportReading::MissedCenter,
                        &ReportReading::HalfSwing,
                        &ReportReading::HaveSync,
                        &ReportReading::SeenRim_1,
                        &ReportReading::MissedRim_1,
                        &ReportReading::SeenRim_2,
                        &ReportReading::MissedRim_2,
                        &ReportReading::UseMinimalDriveWidth,
                        &ReportReading::UseMaximalDriveWidth,
                        &ReportReading::DidResetMyself,
                        &ReportReading::DidResyncMyself,
                        &ReportReading::GeneralError};
    for (const auto& k : cases) {
        Report r;
        r.Status = k.bits;
        // Three other fields get nonzero values, one of them negative, so the comparison with the
        // source report also catches a field that is misplaced or loses its sign.
        r.TPassCenter = 41234;
        r.AdcHallWest = 77;
        r.TemperatureBME = -10;
        const ReportDatagram d = EncodeReport(r);
        const ReportReading got = ReadReport(d.data());
        EXPECT_EQ(static_cast<const Report&>(got), r) << std::hex << k.bits;
        for (size_t i = 0; i < std::size(all); ++i)
            EXPECT_EQ(got.*all[i], std::find(k.set.begin(), k.set.end(), all[i]) != k.set.end())
                << std::hex << k.bits << " flag " << std::dec << i;
    }
    // Every bit at once.
    const ReportDatagram d = EncodeReport(Report{.Status = 0xFFFF});
    const ReportReading got = ReadReport(d.data());
    for (const Flag f : all)
        EXPECT_TRUE(got.*f);
}
