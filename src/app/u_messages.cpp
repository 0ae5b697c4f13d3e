// The link tick: one exchange with the controller, and what the console does with each report.
#include "app/console.h"
#include "logging/event_texts.h"
#include "util/u_numstrings.h"

#include <algorithm>
#include <fmt/printf.h>
#include <vector>

namespace {

// The clock's reading as milliseconds since 1 January 1970 on its own calendar, for the length of a
// silence; days from the civil date (proleptic Gregorian).
int64_t ClockMs() {
    const LocalTime t = ReadClock();
    // The year is counted from March, so that a leap day falls at its end; January and February
    // therefore belong to the year before. For 1 January 1970, y is 1969, era 4, yoe 369, doy 306
    // and doe 135080, and days comes out as 584388 + 135080 - 719468 = 0.
    const int64_t y = t.Month <= 2 ? t.Year - 1 : t.Year;
    // Integer division cuts toward zero, so a negative year is moved down by 399 first to land in
    // the 400-year era below it.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (t.Month + (t.Month > 2 ? -3 : 9)) + 2) / 5 + t.Day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe - 719468;
    return ((days * 24 + t.Hour) * 60 + t.Minute) * 60000 + t.Second * 1000 + t.Millisecond;
}

int32_t SendInterval() {
    for (const TimerInfo& timer : Timers())
        if (timer.Name == "TimerSend")
            return timer.Interval;
    // The fallback when no timer has that name. NoReportCame divides by this result, so it must
    // not be zero.
    return 100;
}

// The lamps of the status group, all sixteen, the unused ones too.
const std::vector<Ctl>& StatusLamps() {
    // Built once, at the first call, and fixed in order from then on: Watch.LampColors holds its
    // colours by the index of this list.
    static const std::vector<Ctl> lamps = [] {
        std::vector<Ctl> found;
        for (const ControlInfo& c : Controls())
            if (c.Kind == ControlKind::Lamp && c.Parent == Ctl::GbxStatus)
                found.push_back(c.Id);
        return found;
    }();
    return lamps;
}

} // namespace

// Turns the pending requests into the command bits of the next message. InvertHalfSwing,
// ForceResync, ClearDidResetMyself, StoreInEEPROM and ResetArduino are requests for one message
// and are cleared as soon as they are read; the other flags are states, repeated in each message
// for as long as they are set.
void Console::PrepareOutMessage() {
    uint16_t command = 0;
    if (Flags.InvertHalfSwing)
        command |= cmd::InvertHalfSwing;
    Flags.InvertHalfSwing = false;
    if (Flags.ForceResync)
        command |= cmd::ForceResync;
    Flags.ForceResync = false;
    if (Flags.HoldPower)
        command |= cmd::HoldPower;
    if (Flags.ChargeBattery)
        command |= cmd::ChargeBattery;
    if (Flags.ForceMinimalDriveWidth)
        command |= cmd::ForceMinimalDriveWidth;
    if (Flags.ForceMaximalDriveWidth)
        command |= cmd::ForceMaximalDriveWidth;
    // Read from the box itself, so each message carries the state the operator sees at that tick.
    if (View.Checked(Ctl::CbxEnableDrive))
        command |= cmd::EnableDrive;
    if (Flags.ClearDidResetMyself)
        command |= cmd::ClearDidResetMyself;
    Flags.ClearDidResetMyself = false;
    if (Flags.StoreInEEPROM)
        command |= cmd::StoreInEEPROM;
    Flags.StoreInEEPROM = false;
    if (Flags.ResetArduino)
        command |= cmd::ResetArduino;
    Flags.ResetArduino = false;
    SetOutMessage(Link, command, Params);
}

void Console::StartTalking() {
    // Opened before anything else changes: an exception here leaves Talk, Watch and the lamps as
    // they were.
    OpenLink(Link);
    LogOrReport([this] {
        AddToLog(Logging, std::string(events::MarkStart) + std::string(events::TalkOn));
        AddToEventLog(Logging, events::TalkOn);
    });
    LogOrReport([this] { ButtClearCompassClick(); });
    // Makes the first message of the session carry the StoreInEEPROM bit; PrepareOutMessage then
    // clears the flag.
    Flags.StoreInEEPROM = true;
    // Each session is watched afresh: lamps grey from an earlier silence show their last state again.
    if (Watch.Lost)
        for (size_t i = 0; i < StatusLamps().size(); ++i)
            View.SetColor(StatusLamps()[i], Watch.LampColors[i]);
    // Only after the lamps have their colours back, since the new LinkWatch drops the saved ones.
    // LastReportMs starts at the present time, so that a silence from the very start of the
    // session is measured from here.
    Watch = LinkWatch{};
    Watch.LastReportMs = ClockMs();
    Flags.Talk = true;
}

void Console::StopTalking() {
    // Watch is left alone: if the link was lost, the lamps stay grey and their saved colours wait
    // for the next StartTalking.
    Flags.Talk = false;
    LogOrReport([this] {
        AddToLog(Logging, std::string(events::MarkStart) + std::string(events::TalkOff));
        AddToEventLog(Logging, events::TalkOff);
    });
    CloseLink(Link);
}

void Console::SendAndReceiveMessage() {
    // Stands before the test for talking, so that the log file names also change while the link is
    // idle.
    if (DayPassed(TimeStrings))
        LogOrReport([this] { NewLogFileNames(); });
    if (!Flags.Talk || !Link.UDP)
        return;

    // Receiving comes before sending, so the message built below already reflects what this report
    // changed.
    const bool report = ReceiveReport(Link);
    // The first byte of the message is its length; it also tells BytesView how many bytes to show.
    // Both boxes are written whether or not a report came.
    View.SetText(Ctl::TbxInMessageLength, fmt::sprintf("%3d", Link.InMessage[0]));
    View.SetText(Ctl::TbxInMessage, BytesView(InMessageText(Link), Link.InMessage[0]));
    if (report) {
        // ReportCame must run first: it puts back the lamp colours from before a silence, and
        // after ProcessInMessage it would cover the new states with old ones.
        ReportCame();
        ProcessInMessage();
        CountReport(Link);
        View.SetText(Ctl::TbxInMessageCount, fmt::sprintf("%3d", Link.InCount));
    } else {
        NoReportCame();
    }

    PrepareOutMessage();
    View.SetText(Ctl::TbxOutMessage,
                 BytesView(Link.OutMessage, static_cast<int32_t>(Link.OutMessage.size())));
    View.SetText(Ctl::TbxOutMessageLength, fmt::sprintf("%3d", Link.OutMessage.size()));
    SendOutMessage(Link);
    View.SetText(Ctl::TbxOutMessageCount, fmt::sprintf("%3d", Link.OutCount));
}

// Counted in talking ticks, not read off the clock: commands go out only on ticks and the controller
// answers each one, so a window that stalls for a while has not lost its controller.
void Console::NoReportCame() {
    // Goes on counting after the link is lost, because ReportCame may need the count for the
    // length of the silence.
    ++Watch.TicksWithoutReport;
    // The limit in ticks is a whole-number division: an interval of 100 with a NoReportsMs of 3000
    // would give 30, and the 30th silent tick raises the alarm. The test of Lost keeps it to one
    // alarm for each silence, and keeps the grey from being saved over the real colours.
    if (Watch.Lost || Watch.TicksWithoutReport < NoReportsMs / SendInterval())
        return;
    Watch.Lost = true;
    Watch.LampColors.clear();
    for (const Ctl lamp : StatusLamps()) {
        Watch.LampColors.push_back(View.Color(lamp));
        View.SetColor(lamp, LampUnknown);
    }
    LogOrReport([this] {
        AddToLog(Logging, std::string("** ") + NoReportsText);
        AddToEventLog(Logging, NoReportsText);
    });
}

// The lamps take their colours back, and this report's processing brings them up to date.
void Console::ReportCame() {
    const int64_t now = ClockMs();
    if (Watch.Lost) {
        // A clock set back during the silence: the ticks still tell its length.
        const int64_t gapMs = now >= Watch.LastReportMs
                                  ? now - Watch.LastReportMs
                                  : int64_t{Watch.TicksWithoutReport + 1} * SendInterval();
        // When the length comes from the ticks, 49 silent ones at 100 ms give (49 + 1) * 100 =
        // 5000 ms, or 5.0 seconds; the one added is the tick that brought this report.
        const std::string text = ReportsAgainText(static_cast<double>(gapMs) / 1000.0);
        LogOrReport([&] {
            AddToLog(Logging, "** " + text);
            AddToEventLog(Logging, text);
        });
        for (size_t i = 0; i < StatusLamps().size(); ++i)
            View.SetColor(StatusLamps()[i], Watch.LampColors[i]);
        Watch.Lost = false;
    }
    // Both values are renewed only now, as the length of the silence above is worked out from
    // their old contents.
    Watch.TicksWithoutReport = 0;
    Watch.LastReportMs = now;
}

void Console::ProcessInMessage() {
    auto& r = Readings;
    r.Take(ReadReport(Link.InMessage.data()));
    // Copied into Flags, where ShowLamps and the line graph's sample read them.
    Flags.UseMinimalDriveWidth = r.UseMinimalDriveWidth;
    Flags.UseMaximalDriveWidth = r.UseMaximalDriveWidth;

    auto& v = View;
    v.SetText(Ctl::TbxFirmwareVersion, fmt::sprintf("%6d", r.FirmwareVersionNumber));
    v.SetText(Ctl::TbxTPassCenter, fmt::sprintf("%5d", r.TPassCenter));
    v.SetText(Ctl::TbxAdcCenter, fmt::sprintf("%3d", r.AdcCenter));
    v.SetText(Ctl::TbxPeakCenter, fmt::sprintf("%3d", r.APeakCenter));
    v.SetText(Ctl::TbxTPassRim_1, fmt::sprintf("%5d", r.TPassRim_1));
    v.SetText(Ctl::TbxTPassRim_2, fmt::sprintf("%5d", r.TPassRim_2));
    v.SetText(Ctl::TbxAdcRim, fmt::sprintf("%3d", r.AdcRim));
    v.SetText(Ctl::TbxPeakRim_1, fmt::sprintf("%3d", r.APeakRim_1));
    v.SetText(Ctl::TbxPeakRim_2, fmt::sprintf("%3d", r.APeakRim_2));
    v.SetText(Ctl::TbxAmplitudeFromRim_mm, fmt::sprintf("%3d", r.AmplitudeFromRim_mm));
    v.SetText(Ctl::TbxTemperatureTop, fmt::sprintf("%5d", r.TemperatureTop));
    // The report gives tenths: 215 is shown as 21.5. Dividing by 10.0 rather than 10 keeps the
    // decimal.
    v.SetText(Ctl::TbxTemperatureBME, fmt::sprintf("%5.1f", r.TemperatureBME / 10.0));
    v.SetText(Ctl::TbxHygroBME, fmt::sprintf("%3d", r.HygroBME));
    v.SetText(Ctl::TbxBaroBME, fmt::sprintf("%8.1f", r.BaroBME / 10.0));

    // The swing analysis, then what it asks for: marks, values, and on the centre pass a record.
    // Box texts that are no number read as 0.
    const double factor = FRVal(View.Text(Ctl::TbxHallZeroAverageFactor));
    const CompassZoom zoom{FIVal(View.Text(Ctl::TbxCompassScale)), Flags.Enlarge};
    const HallSample sample{r.AdcHallNorth, r.AdcHallSouth, r.AdcHallEast, r.AdcHallWest, r.PositionCounter,
                            r.HalfSwing,    r.SeenCenter,   r.SeenRim_1,   r.SeenRim_2};
    const HallSettings settings{factor,
                                Flags.CalibrateHallSensors,
                                Flags.Persistence,
                                Flags.AutoZeroHallData,
                                Flags.HallOnly,
                                Flags.PlotRim_1,
                                Flags.PlotRim_2,
                                Params.SetPoint_Amplitude_mm};
    const HallResult hall = ProcessHallData(Calc, sample, settings);
    // The analysis received the rim flags inside its sample, so it asks through its result to have
    // them cleared in the readings.
    if (hall.ClearSeenRims)
        r.SeenRim_1 = r.SeenRim_2 = false;
    ShowHallResult(hall);
    PlotMarks(hall, zoom);
    if (hall.RecordDue) {
        // Taken and cleared before the record is written, so that one screenshot is noted in one
        // record.
        const bool screenShot = Flags.MadeCompassScreenshot;
        Flags.MadeCompassScreenshot = false;
        LogOrReport([&] { LogData(Logging, r, r.TPassCenterDiff, Calc, screenShot); });
    }

    // While "Hall Only" holds, no pass action waits for its end: the first one after it belongs to a
    // pass seen after it.
    if (Flags.HallOnly) {
        for (int32_t* countdown : r.Countdowns())
            *countdown = 0;
        // Leaves before ShowLamps too, so this report sets no lamp.
        return;
    }

    // A countdown at its full value marks an event new in this report. The step at the end of this
    // method takes it lower, so the action runs once, while the lamp stays red until zero: from a
    // value of 5, through five reports. The three tests for missed passes work the same way.
    if (r.SeenCenterCnt == StatusDisplayTime) {
        // The casts keep the difference signed: 990 after 1000 gives -10.
        r.TPassCenterDiff = static_cast<int32_t>(r.TPassCenter) - static_cast<int32_t>(r.PrevTPassCenter);
        r.PrevTPassCenter = r.TPassCenter;
        LinGraph_Update(LinGraph, CentrePassSample{r.TPassCenterDiff, r.APeakCenter, r.AmplitudeFromRim_mm,
                                                   Calc.EllipseShortAxis_mm, Flags.UseMinimalDriveWidth,
                                                   Flags.UseMaximalDriveWidth});
        LinGraph_Refresh();
        if (Flags.ShowOnMemo)
            MemoAdd(ListDataText(r.TPassCenter, r.TPassCenterDiff));
    }
    if (r.MissedCenterCnt == StatusDisplayTime)
        Missed(events::MissedCenter);
    if (r.MissedRimCnt_1 == StatusDisplayTime)
        Missed(events::MissedRim1);
    if (r.MissedRimCnt_2 == StatusDisplayTime)
        Missed(events::MissedRim2);

    // Shown before the countdowns step, or a lamp would go out one report early. They stop at
    // zero.
    ShowLamps();
    for (int32_t* countdown : r.Countdowns())
        if (*countdown > 0)
            --*countdown;
}

void Console::Missed(std::string_view text) {
    LogOrReport([&] { AddToEventLog(Logging, text); });
    // Unlike the centre pass lines, this one does not depend on ShowOnMemo.
    MemoAdd(std::string(text));
}

void Console::ShowLamps() {
    const auto& r = Readings;
    // Red means that a state holds, not that something is wrong: HaveSync is red when true. Status
    // lamps not named below get no colour here, so after a silence they depend on the colours
    // saved in Watch.
    const auto lamp = [this](Ctl c, bool red) { View.SetColor(c, red ? clr::Red : clr::Lime); };
    lamp(Ctl::LblStatusCenterSeen, r.SeenCenterCnt > 0);
    lamp(Ctl::LblStatusCenterMissed, r.MissedCenterCnt > 0);
    lamp(Ctl::LblStatusHalfSwing, r.HalfSwing);
    lamp(Ctl::LblStatusHaveSync, r.HaveSync);
    lamp(Ctl::LblStatusSeenRim_1, r.SeenRimCnt_1 > 0);
    lamp(Ctl::LblStatusMissedRim_1, r.MissedRimCnt_1 > 0);
    lamp(Ctl::LblStatusSeenRim_2, r.SeenRimCnt_2 > 0);
    lamp(Ctl::LblStatusMissedRim_2, r.MissedRimCnt_2 > 0);
    lamp(Ctl::LblStatusMinDriveLevel, Flags.UseMinimalDriveWidth);
    lamp(Ctl::LblStatusMaxDriveLevel, Flags.UseMaximalDriveWidth);
    lamp(Ctl::LblStatusDidResetMyself, r.DidResetMyself);
    lamp(Ctl::LblStatusDidReSyncMySelf, r.DidResyncMyself);
    lamp(Ctl::LblStatusGeneralError, r.GeneralError);
}

void Console::ShowHallResult(const HallResult& h) {
    const auto& r = Readings;
    const auto& c = Calc;
    auto& v = View;
    v.SetText(Ctl::TbxNorth, fmt::sprintf("%3d", static_cast<int>(r.AdcHallNorth)));
    v.SetText(Ctl::TbxSouth, fmt::sprintf("%3d", static_cast<int>(r.AdcHallSouth)));
    v.SetText(Ctl::TbxEast, fmt::sprintf("%3d", static_cast<int>(r.AdcHallEast)));
    v.SetText(Ctl::TbxWest, fmt::sprintf("%3d", static_cast<int>(r.AdcHallWest)));
    // The boxes from here on are written only when the analysis reports new values; otherwise they
    // keep their last text.
    if (h.ZeroCorrected) {
        v.SetText(Ctl::TbxAutoZeroNS, fmt::sprintf("%8.5f", c.AvZeroCorrectionNS));
        v.SetText(Ctl::TbxAutoZeroEW, fmt::sprintf("%8.5f", c.AvZeroCorrectionEW));
    }
    if (h.PositionChanged) {
        v.SetText(Ctl::TbxPosNS, fmt::sprintf("%5.3f", c.PosNS));
        v.SetText(Ctl::TbxPosEW, fmt::sprintf("%5.3f", c.PosEW));
    }
    if (h.FoundFarest) {
        v.SetText(Ctl::TbxFarestNS, fmt::sprintf("%5.3f", c.AvFarestPosNS));
        v.SetText(Ctl::TbxFarestEW, fmt::sprintf("%5.3f", c.AvFarestPosEW));
        v.SetText(Ctl::TbxPrecessionAngle, fmt::sprintf("%5.1f", c.PrecessionAngle_Degrees));
        v.SetText(Ctl::TbxEllipseLongAxis, fmt::sprintf("%5.3f", c.EllipseMajorAxis));
    }
    if (h.MinorAxisSampled) {
        v.SetText(Ctl::TbxEllipseRatio_Percent, fmt::sprintf("%5.2f", c.EllipseRatio_Percent));
        v.SetText(Ctl::TbxEllipseShortAxis, fmt::sprintf("%6.2f", c.EllipseShortAxis_mm));
    }
}

void Console::PlotMarks(const HallResult& h, const CompassZoom& zoom) {
    // Marks are taken in their order, since an InitCompass among them has to act between the marks
    // before it and those after it. A count of zero draws nothing.
    for (int i = 0; i < h.MarkCount; ++i) {
        const CompassMark& m = h.Marks[static_cast<size_t>(i)];
        if (m.What == CompassMark::Kind::InitCompass)
            Compass_Init();
        else
            PlotMark(Compass, m, zoom);
    }
}
