/*
 * Runs the console's exchange with the controller: each call of SendAndReceiveMessage takes at
 * most one report, decodes and displays it, then builds and sends one command. The socket, buffers
 * and counts live in Link, and the decoded values in Readings, which also carries state from
 * report to report, such as the lamp countdowns and the previous centre pass. Flags connects the
 * two directions with the rest of the console: requests set there become command bits, and some
 * status bits are written back to it. StartTalking must have opened the socket before anything is
 * exchanged.
 */
#include "link/u_messages.h"

#include "analysis/u_calc.h"
#include "app/console.h"
#include "app/flags.h"
#include "app/parameters.h"
#include "display/u_lingraph.h"
#include "logging/u_logging.h"
#include "util/u_numstrings.h"
#include "util/u_timestrings.h"
#include "util/view.h"

#include <fmt/printf.h>

ControllerReadings Readings;
LinkState Link;

namespace {

// Skips the length byte and takes as many bytes as it announces; at most 255, so the text stays
// inside the 256-byte buffer even when the byte is wrong.
std::string InMessageText() {
    return std::string(reinterpret_cast<const char*>(Link.InMessage.data()) + 1, Link.InMessage[0]);
}

void Lamp(const char* lamp, bool red) {
    View().SetColor(lamp, red ? clr::Red : clr::Lime);
}

void Missed(const char* text) {
    AddToEventLog(text);
    MemoAdd(text);
}

} // namespace

// Requests come in two sorts. Those reset to false right after being read are one-shot and go into
// a single command; the others are repeated in every command for as long as they are set.
void PrepareOutMessage() {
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
    // Read from the check box itself on every call, so the drive follows the box with no flag in
    // between.
    if (View().Checked("CbxEnableDrive"))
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

    Link.Command = command;
    const CommandDatagram bytes = EncodeCommand(command, Params);
    // Passes the size because the datagram contains zero bytes.
    Link.OutMessage.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void StartTalking() {
    Link.UDP = std::make_unique<UdpBlockSocket>();
    Link.UDP->Connect(Link.ArduinoIP, Link.ArduinoPort);
    AddToLog("** Talk On");
    AddToEventLog("Talk On");
    ButtClearCompassClick();
    // Makes the first command after the start carry the StoreInEEPROM bit together with the
    // current parameters; PrepareOutMessage then clears the request.
    Flags.StoreInEEPROM = true;
    Flags.Talk = true;
}

void StopTalking() {
    // Cleared before the socket goes away; SendAndReceiveMessage tests both the flag and the
    // pointer.
    Flags.Talk = false;
    AddToLog("** Talk Off");
    AddToEventLog("Talk Off");
    if (Link.UDP) {
        Link.UDP->CloseSocket();
        Link.UDP.reset();
    }
}

void SendAndReceiveMessage() {
    // Stands before the Talk test so that the log file names also change with the day while
    // nothing is being exchanged.
    if (DayPassed())
        NewLogFileNames();
    if (!Flags.Talk || !Link.UDP)
        return;

    // If nothing arrives, the length stays 0: the display shows an empty message and the old
    // report is not decoded a second time.
    Link.InMessage[0] = 0;
    const int received = Link.UDP->RecvBufferEx(Link.InMessage.data(), InMessageSize + 1, RcvTimeout);
    View().SetText("TbxInMessageLength", fmt::sprintf("%3d", Link.InMessage[0]));
    View().SetText("TbxInMessage", BytesView(InMessageText(), Link.InMessage[0]));

    // A short datagram would leave bytes of an earlier report in the buffer: shown, never decoded.
    if (Link.InMessage[0] == InMessageSize && received >= InMessageSize + 1) {
        // The report is handled before the command is built, so requests raised while handling it
        // go out in this same exchange.
        ProcessInMessage();
        // An 8-bit count of whole reports only; it wraps from 255 to 0.
        Link.InCount = static_cast<uint8_t>(Link.InCount + 1);
        View().SetText("TbxInMessageCount", fmt::sprintf("%3d", Link.InCount));
    }

    PrepareOutMessage();
    View().SetText("TbxOutMessage", BytesView(Link.OutMessage, static_cast<int32_t>(Link.OutMessage.size())));
    View().SetText("TbxOutMessageLength", fmt::sprintf("%3d", Link.OutMessage.size()));
    Link.UDP->SendString(Link.OutMessage);
    Link.OutCount = static_cast<uint8_t>(Link.OutCount + 1);
    View().SetText("TbxOutMessageCount", fmt::sprintf("%3d", Link.OutCount));
}

void ProcessInMessage() {
    auto& r = Readings;
    // Copied field by field because Readings holds more than a report: the countdowns, the rim
    // latches and the previous centre pass must survive.
    const Report in = DecodeReport(Link.InMessage.data());
    r.FirmwareVersionNumber = in.FirmwareVersionNumber;
    r.Status = in.Status;
    r.TPassCenter = in.TPassCenter;
    r.TPassRim_1 = in.TPassRim_1;
    r.TPassRim_2 = in.TPassRim_2;
    r.AmplitudeFromRim_mm = in.AmplitudeFromRim_mm;
    r.AdcCenter = in.AdcCenter;
    r.APeakCenter = in.APeakCenter;
    r.AdcRim = in.AdcRim;
    r.APeakRim_1 = in.APeakRim_1;
    r.APeakRim_2 = in.APeakRim_2;
    r.AdcHallNorth = in.AdcHallNorth;
    r.AdcHallSouth = in.AdcHallSouth;
    r.AdcHallEast = in.AdcHallEast;
    r.AdcHallWest = in.AdcHallWest;
    r.AdcV24Raw = in.AdcV24Raw;
    r.BatteryVoltage_mV = in.BatteryVoltage_mV;
    r.BatteryCurrent_mA = in.BatteryCurrent_mA;
    r.TemperatureTop = in.TemperatureTop;
    r.PositionCounter = in.PositionCounter;
    r.TemperatureBME = in.TemperatureBME;
    r.HygroBME = in.HygroBME;
    r.BaroBME = in.BaroBME;

    const uint16_t s = r.Status;
    r.SeenCenter = s & st::SeenCenter;
    // Restarts the countdown with every report that has the bit. The count serves twice below: a
    // full count marks a new event, and any count above zero keeps the lamp red.
    if (r.SeenCenter)
        r.SeenCenterCnt = StatusDisplayTime;
    if (s & st::MissedCenter)
        r.MissedCenterCnt = StatusDisplayTime;
    r.HalfSwing = s & st::HalfSwing;
    r.HaveSync = s & st::HaveSync;
    // Only ever set here, unlike SeenCenter, which follows the bit: a later report without the bit
    // must not undo a rim pass that has not been used yet.
    if (s & st::SeenRim_1) {
        r.SeenRim_1 = true;
        r.SeenRimCnt_1 = StatusDisplayTime;
    }
    if (s & st::MissedRim_1)
        r.MissedRimCnt_1 = StatusDisplayTime;
    if (s & st::SeenRim_2) {
        r.SeenRim_2 = true;
        r.SeenRimCnt_2 = StatusDisplayTime;
    }
    if (s & st::MissedRim_2)
        r.MissedRimCnt_2 = StatusDisplayTime;
    // These two go to Flags, not Readings. They are what the controller reports, separate from the
    // Force flags that ask for a drive width.
    Flags.UseMinimalDriveWidth = s & st::UseMinimalDriveWidth;
    Flags.UseMaximalDriveWidth = s & st::UseMaximalDriveWidth;
    r.DidResetMyself = s & st::DidResetMyself;
    r.DidResyncMyself = s & st::DidResyncMyself;
    r.GeneralError = s & st::GeneralError;

    auto& v = View();
    v.SetText("TbxFirmwareVersion", fmt::sprintf("%6d", r.FirmwareVersionNumber));
    v.SetText("TbxTPassCenter", fmt::sprintf("%5d", r.TPassCenter));
    v.SetText("TbxAdcCenter", fmt::sprintf("%3d", r.AdcCenter));
    v.SetText("TbxPeakCenter", fmt::sprintf("%3d", r.APeakCenter));
    v.SetText("TbxTPassRim_1", fmt::sprintf("%5d", r.TPassRim_1));
    v.SetText("TbxTPassRim_2", fmt::sprintf("%5d", r.TPassRim_2));
    v.SetText("TbxAdcRim", fmt::sprintf("%3d", r.AdcRim));
    v.SetText("TbxPeakRim_1", fmt::sprintf("%3d", r.APeakRim_1));
    v.SetText("TbxPeakRim_2", fmt::sprintf("%3d", r.APeakRim_2));
    v.SetText("TbxAmplitudeFromRim_mm", fmt::sprintf("%3d", r.AmplitudeFromRim_mm));
    v.SetText("TbxTemperatureTop", fmt::sprintf("%5d", r.TemperatureTop));
    // The value arrives in tenths: 215 is shown as 21.5. The pressure below is treated the same
    // way.
    v.SetText("TbxTemperatureBME", fmt::sprintf("%5.1f", r.TemperatureBME / 10.0));
    v.SetText("TbxHygroBME", fmt::sprintf("%3d", r.HygroBME));
    v.SetText("TbxBaroBME", fmt::sprintf("%8.1f", r.BaroBME / 10.0));

    ProcessHallData();

    // In this mode the values are shown and the Hall data processed, but events, lamps and
    // countdowns are left as they are.
    if (Flags.HallOnly)
        return;

    // Outside HallOnly the count is full only in the report that set it, because the loop at the
    // end lowers it to 3 in the same call. Each event is therefore handled once, though its lamp
    // stays on longer.
    if (r.SeenCenterCnt == StatusDisplayTime) {
        // Signed, since a pass can come earlier than the one before: 19990 after 20000 gives -10.
        // The difference must be taken before the previous value is replaced. For the first pass
        // the previous value is 0, so the difference is the whole time.
        r.TPassCenterDiff = static_cast<int32_t>(r.TPassCenter) - static_cast<int32_t>(r.PrevTPassCenter);
        r.PrevTPassCenter = r.TPassCenter;
        LinGraph_Update();
        ListData();
    }
    if (r.MissedCenterCnt == StatusDisplayTime)
        Missed("Center Pass Missed");
    if (r.MissedRimCnt_1 == StatusDisplayTime)
        Missed("Missed Rim_1");
    if (r.MissedRimCnt_2 == StatusDisplayTime)
        Missed("Missed Rim_2");

    // Lamps with a countdown stay red after their bit is gone; those fed by a plain flag show the
    // latest report only.
    Lamp("LblStatusCenterSeen", r.SeenCenterCnt > 0);
    Lamp("LblStatusCenterMissed", r.MissedCenterCnt > 0);
    Lamp("LblStatusHalfSwing", r.HalfSwing);
    Lamp("LblStatusHaveSync", r.HaveSync);
    Lamp("LblStatusSeenRim_1", r.SeenRimCnt_1 > 0);
    Lamp("LblStatusMissedRim_1", r.MissedRimCnt_1 > 0);
    Lamp("LblStatusSeenRim_2", r.SeenRimCnt_2 > 0);
    Lamp("LblStatusMissedRim_2", r.MissedRimCnt_2 > 0);
    Lamp("LblStatusMinDriveLevel", Flags.UseMinimalDriveWidth);
    Lamp("LblStatusMaxDriveLevel", Flags.UseMaximalDriveWidth);
    Lamp("LblStatusDidResetMyself", r.DidResetMyself);
    Lamp("LblStatusDidReSyncMySelf", r.DidResyncMyself);
    Lamp("LblStatusGeneralError", r.GeneralError);

    // Lowered after the lamps are set, so an event seen once lights its lamp for four reports, at
    // counts 4, 3, 2 and 1. The steps are decoded reports, not time: while none arrive, the lamps
    // stay as they are.
    for (int32_t* countdown : {&r.SeenCenterCnt, &r.MissedCenterCnt, &r.SeenRimCnt_1, &r.MissedRimCnt_1,
                               &r.SeenRimCnt_2, &r.MissedRimCnt_2})
        if (*countdown > 0)
            --*countdown;
}
