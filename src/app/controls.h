#pragma once
// The control catalogue: every control of the main window in one table. The window is built from it,
// the widget-free test view takes its design values from it, and each box's or button's handler is
// wired from it. Controls are addressed by their typed identifier Ctl::<name>.
#include "util/colors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

enum class ControlKind : uint8_t {
    Group,     // group box with a caption; its background colour in the colour column
    Edit,      // edit box in the tab order
    EditNoTab, // edit box reached by click only
    ReadOnly,  // display box, out of the tab order
    Check,     // check box; its caption colour in the colour column; handler on every change of tick
    Button,    // push button; handler on click
    Lamp,      // coloured status lamp
    Memo,      // the list of lines
    PaintBox,  // the time display's drawing surface
};

// The main window's client area; the window sits at (840, 16) on the screen.
inline constexpr int ClientWidth = 1058;
inline constexpr int ClientHeight = 638;

enum class FontLook : uint8_t { Arial11, Arial13, Arial16Bold, Arial24Bold, Sans8, Sans11, Sans13 };

// X(name, kind, parent, left, top, width, height, design text, design tick, hint, font, colour, handler)
// Geometry in pixels within the parent; Window is the main window's client area.
// clang-format off
#define PENDULUM_CONTROLS(X) \
    X(LinGraph, PaintBox, Window, 2, 3, 143, 330, "", false, "Time display of several signals. Time axis = 1 pixel per Half-period", Sans8, clr::LinGraphBack, nullptr) \
    X(Memo, Memo, Window, 844, 3, 209, 341, "", false, "CPass CDiff  CApl  TRim_1", Sans13, clr::White, nullptr) \
    X(ButtClearMemo, Button, Window, 856, 352, 51, 23, "Clear", false, "Clear Memo", Arial13, clr::White, &Console::ButtClearMemoClick) \
    X(CbxMemo, Check, Window, 968, 352, 72, 23, "Memo", false, "List Center Passes on Memo", Arial16Bold, clr::Black, &Console::CbxMemoChange) \
    X(GbxCommunication, Group, Window, 811, 511, 242, 122, "Communication", false, "", Arial16Bold, clr::Brown, nullptr) \
    X(CbxTalk, Check, GbxCommunication, 130, 0, 56, 24, "Talk", false, "Enable Communication with Bob Control Electronics", Arial16Bold, clr::White, &Console::CbxTalkChange) \
    X(LblTenDaysAlert, Lamp, GbxCommunication, 192, 7, 10, 10, "     ", false, "Red when the maximum Drive pulse width is used", Arial11, clr::Lime, nullptr) \
    X(TbxOutMessageCount, ReadOnly, GbxCommunication, 4, 25, 35, 20, "OutCnt", false, "Count of outgoing Messages", Sans11, clr::White, nullptr) \
    X(TbxOutMessageLength, ReadOnly, GbxCommunication, 42, 25, 35, 20, " Len", false, "Length of outgoing Message", Sans11, clr::White, nullptr) \
    X(TbxArduinoIP, ReadOnly, GbxCommunication, 80, 25, 84, 20, "ArduinoIP", false, "IPv4 Address of Arduino", Sans11, clr::White, nullptr) \
    X(ButtResetArduino, Button, GbxCommunication, 168, 24, 68, 22, "Reset FW", false, "Reset Arduino + hardware", Arial13, clr::White, &Console::ButtResetArduinoClick) \
    X(TbxOutMessage, ReadOnly, GbxCommunication, 4, 48, 233, 20, "OutMessage", false, "Outgoing message as byte values", Sans11, clr::White, nullptr) \
    X(TbxInMessageCount, ReadOnly, GbxCommunication, 4, 71, 35, 20, "InCnt", false, "Count of incoming Messages", Sans11, clr::White, nullptr) \
    X(TbxInMessageLength, ReadOnly, GbxCommunication, 42, 71, 35, 20, "Len", false, "Length of incoming Message", Sans11, clr::White, nullptr) \
    X(TbxFirmwareVersion, ReadOnly, GbxCommunication, 148, 71, 72, 20, "FW Version", false, "Firmware version number", Sans11, clr::White, nullptr) \
    X(TbxInMessage, ReadOnly, GbxCommunication, 4, 94, 235, 20, "InMessage", false, "Incoming Message as byte values", Sans11, clr::White, nullptr) \
    X(GbxParameters, Group, Window, 2, 387, 335, 247, "Parameters", false, "", Arial16Bold, clr::DarkGreen, nullptr) \
    X(TbxMaxDriveWidth, Edit, GbxParameters, 30, 36, 40, 20, "50", false, "Maximum Drive Pulse Width for automatic Amplitude control", Sans11, clr::White, nullptr) \
    X(CbxForceMaximumDriveWidth, Check, GbxParameters, 74, 36, 54, 19, "Force", false, "Force Maximum Drive Pulsewidth", Arial11, clr::White, &Console::CbxForceMaximumDriveWidthChange) \
    X(TbxTDrivePosition, Edit, GbxParameters, 30, 60, 40, 20, "600", false, "Timing of Center of Drive Pulse", Sans11, clr::White, nullptr) \
    X(TbxTMinDriveWidth, Edit, GbxParameters, 30, 84, 40, 20, "11", false, "Minimum Drive Pulse Width for automatic Amplitude control", Sans11, clr::White, nullptr) \
    X(CbxForceMinimumDriveWidth, Check, GbxParameters, 74, 84, 54, 19, "Force", false, "Force Minimal Drive Pulsewidth", Arial11, clr::White, &Console::CbxForceMinimumDriveWidthChange) \
    X(CbxEnableDrive, Check, GbxParameters, 4, 108, 88, 19, "Enable Drive", true, "Enable Drive Pulses.", Arial11, clr::White, &Console::CbxEnableDriveChange) \
    X(ButtChangeParameters, Button, GbxParameters, 4, 132, 118, 21, "Change Parameters", false, "Send Changed settings to Arduino", Sans11, clr::White, &Console::ButtChangeParametersClick) \
    X(ButtSetDefaultParameters, Button, GbxParameters, 4, 156, 58, 21, "Defaults", false, "Set Default parameters", Sans11, clr::White, &Console::ButtSetDefaultParametersClick) \
    X(ButtReSync, Button, GbxParameters, 64, 156, 58, 21, "Resync", false, "Send ReSynchronize command ", Sans11, clr::White, &Console::ButtReSyncClick) \
    X(ButtOtherHalf, Button, GbxParameters, 4, 180, 72, 21, "Other Half", false, "Invert Half Swing Counting", Sans11, clr::White, &Console::ButtOtherHalfClick) \
    X(TbxTStartLookForCenter, Edit, GbxParameters, 188, 36, 44, 20, "18000", false, "Start Looking for Center Pass", Sans11, clr::White, nullptr) \
    X(TbxTStartLookForRim_1, Edit, GbxParameters, 236, 36, 44, 20, "4000", false, "Start looking for Rim_1 Pass", Sans11, clr::White, nullptr) \
    X(TbxTStartLookForRim_2, Edit, GbxParameters, 284, 36, 44, 20, "4000", false, "Start looking for Rim_2 Pass", Sans11, clr::White, nullptr) \
    X(TbxTMissedCenter, Edit, GbxParameters, 188, 60, 44, 20, "22000", false, "Time to decide Bob missed the Center Coil", Sans11, clr::White, nullptr) \
    X(TbxTMissedRim_1, Edit, GbxParameters, 236, 60, 44, 20, "5500", false, "Time to decide Bob Missed the Rimcoil", Sans11, clr::White, nullptr) \
    X(TbxTMissedRim_2, Edit, GbxParameters, 284, 60, 44, 20, "5500", false, "Time to decide Bob Missed the Rimcoil", Sans11, clr::White, nullptr) \
    X(CbxPlotRim_1, Check, GbxParameters, 236, 84, 44, 19, "Plot", false, "Plot Rim Pass Indicator in Compass Display", Arial11, clr::White, &Console::CbxPlotRim_1Change) \
    X(CbxPlotRim_2, Check, GbxParameters, 284, 86, 14, 15, "", false, "Plot Rim Pass Indicator in Compass Display", Arial11, clr::White, &Console::CbxPlotRim_2Change) \
    X(TbxTPassCenter, ReadOnly, GbxParameters, 188, 108, 44, 20, "4711", false, "Time of Last Center Pass", Sans11, clr::White, nullptr) \
    X(TbxTPassRim_1, ReadOnly, GbxParameters, 236, 108, 44, 20, "4711", false, "Time of last Rim_1 Pass", Sans11, clr::White, nullptr) \
    X(TbxTPassRim_2, ReadOnly, GbxParameters, 284, 108, 44, 20, "12000", false, "Time of last Rim_2 Pass", Sans11, clr::White, nullptr) \
    X(TbxAdcCenter, ReadOnly, GbxParameters, 188, 132, 35, 20, "----", false, "Actual ADC value from Center Coil", Sans11, clr::White, nullptr) \
    X(TbxAdcRim, ReadOnly, GbxParameters, 264, 132, 35, 20, "----", false, "Actual ADC value from Rim Coil", Sans11, clr::White, nullptr) \
    X(TbxPeakCenter, ReadOnly, GbxParameters, 188, 156, 35, 20, "----", false, "Peak signal from Center Coil", Sans11, clr::White, nullptr) \
    X(TbxPeakRim_1, ReadOnly, GbxParameters, 236, 156, 35, 20, "----", false, "Peak signal  from Rim_1 Pass", Sans11, clr::White, nullptr) \
    X(TbxPeakRim_2, ReadOnly, GbxParameters, 284, 156, 35, 20, "----", false, "Peak signal  from Rim_2 Pass", Sans11, clr::White, nullptr) \
    X(TbxRimCoilRadius_mm, Edit, GbxParameters, 188, 196, 44, 20, "150", false, "Radius of Rim Coil. Used for amplitude calculation", Sans11, clr::White, nullptr) \
    X(TbxSetPoint_Amplitude_mm, Edit, GbxParameters, 236, 196, 44, 20, "230", false, "Target value in mm for automatic Amplitude Control", Sans11, clr::White, nullptr) \
    X(TbxAmplitudeFromRim_mm, ReadOnly, GbxParameters, 284, 196, 44, 20, " ", false, "Amplitude of last Half Swing calculated from Rim_1 Pass", Sans11, clr::White, nullptr) \
    X(GbxStatus, Group, Window, 337, 386, 175, 247, "Status", false, "", Arial16Bold, clr::Black, nullptr) \
    X(LblStatusCenterSeen, Lamp, GbxStatus, 62, 26, 10, 10, "     ", false, "Red when valid Center Pass occurs", Arial11, clr::Lime, nullptr) \
    X(LblStatusMaxDriveLevel, Lamp, GbxStatus, 152, 26, 10, 10, "     ", false, "Red when the maximum Drive pulse width is used", Arial11, clr::Lime, nullptr) \
    X(LblStatusCenterMissed, Lamp, GbxStatus, 62, 42, 10, 10, "     ", false, "Red when Center Pass Missed", Arial11, clr::Lime, nullptr) \
    X(LblStatusMinDriveLevel, Lamp, GbxStatus, 152, 42, 10, 10, "     ", false, "Red when the minimum Drive pulse width is used", Arial11, clr::Lime, nullptr) \
    X(LblStatusHalfSwing, Lamp, GbxStatus, 62, 58, 10, 10, "     ", false, "One half of the pendulum swing", Arial11, clr::Lime, nullptr) \
    X(LblStatusBit10, Lamp, GbxStatus, 152, 58, 10, 10, "     ", false, "Not in use", Arial11, clr::Lime, nullptr) \
    X(LblStatusHaveSync, Lamp, GbxStatus, 62, 74, 10, 10, "     ", false, "Red when we Have Sync", Arial11, clr::Lime, nullptr) \
    X(LblStatusBit11, Lamp, GbxStatus, 152, 74, 10, 10, "     ", false, "Not in use", Arial11, clr::Lime, nullptr) \
    X(LblStatusSeenRim_1, Lamp, GbxStatus, 62, 90, 10, 10, "     ", false, "Red when valid Rim_1 Pass occurs", Arial11, clr::Lime, nullptr) \
    X(LblStatusDidResetMyself, Lamp, GbxStatus, 152, 90, 10, 10, "     ", false, "Red when Arduino did a Self-Reset", Arial11, clr::Lime, nullptr) \
    X(LblStatusMissedRim_1, Lamp, GbxStatus, 62, 106, 10, 10, "     ", false, "Red when Rim_1 Pass Missed", Arial11, clr::Lime, nullptr) \
    X(LblStatusDidReSyncMySelf, Lamp, GbxStatus, 152, 106, 10, 10, "     ", false, "Red when a Resync after Centerpass timeout occured", Arial11, clr::Lime, nullptr) \
    X(LblStatusSeenRim_2, Lamp, GbxStatus, 62, 122, 10, 10, "     ", false, "Red when valid Rim_2 Pass occurs", Arial11, clr::Lime, nullptr) \
    X(LblStatusBit14, Lamp, GbxStatus, 152, 122, 10, 10, "     ", false, "Not in use", Arial11, clr::Lime, nullptr) \
    X(LblStatusMissedRim_2, Lamp, GbxStatus, 62, 138, 10, 10, "     ", false, "Red when Rim_2 Pass Missed", Arial11, clr::Lime, nullptr) \
    X(LblStatusGeneralError, Lamp, GbxStatus, 152, 138, 10, 10, "     ", false, "Red when General Error", Arial11, clr::Lime, nullptr) \
    X(TbxTemperatureTop, ReadOnly, GbxStatus, 6, 160, 52, 20, "deg C ", false, "Measure 24 Volt supply", Sans11, clr::White, nullptr) \
    X(ButtClearDidResetMyself, Button, GbxStatus, 62, 159, 60, 22, "Clr Self", false, "Clear Self induced Reset and Resync Flags", Arial13, clr::White, &Console::ButtClearDidResetMyselfClick) \
    X(TbxTemperatureBME, ReadOnly, GbxStatus, 6, 204, 52, 20, "deg C ", false, "Measure 24 Volt supply", Sans11, clr::White, nullptr) \
    X(TbxHygroBME, ReadOnly, GbxStatus, 62, 204, 52, 20, "Hygro", false, "Measure 24 Volt supply", Sans11, clr::White, nullptr) \
    X(TbxBaroBME, ReadOnly, GbxStatus, 118, 204, 52, 20, "Baro", false, "Measure 24 Volt supply", Sans11, clr::White, nullptr) \
    X(GbxHallSensors, Group, Window, 513, 387, 296, 247, "Hall Sensors", false, "", Arial16Bold, clr::DarkGreen, nullptr) \
    X(TbxNorth, ReadOnly, GbxHallSensors, 34, 24, 32, 20, " ", false, "Output of Hall Sensor North", Sans11, clr::White, nullptr) \
    X(TbxWest, ReadOnly, GbxHallSensors, 16, 46, 32, 20, " ", false, "Output of Hall Sensor West", Sans11, clr::White, nullptr) \
    X(TbxEast, ReadOnly, GbxHallSensors, 52, 46, 32, 20, " ", false, "Output of Hall Sensor East", Sans11, clr::White, nullptr) \
    X(TbxSouth, ReadOnly, GbxHallSensors, 34, 68, 32, 20, "", false, "Output of Hall Sensor South", Sans11, clr::White, nullptr) \
    X(TbxPosNS, ReadOnly, GbxHallSensors, 122, 36, 54, 20, " ", false, "Current Position on North-South axis", Sans11, clr::White, nullptr) \
    X(TbxPosEW, ReadOnly, GbxHallSensors, 122, 58, 54, 20, " ", false, "Current position on East-West axis", Sans11, clr::White, nullptr) \
    X(TbxFarestNS, ReadOnly, GbxHallSensors, 178, 36, 54, 20, " ", false, "Farest position N-S found", Sans11, clr::White, nullptr) \
    X(TbxFarestEW, ReadOnly, GbxHallSensors, 178, 58, 54, 20, " ", false, " Farest position E-W found", Sans11, clr::White, nullptr) \
    X(TbxAutoZeroNS, ReadOnly, GbxHallSensors, 234, 36, 54, 20, " ", false, " Actual AutoZero  Correction N-S", Sans11, clr::White, nullptr) \
    X(TbxAutoZeroEW, ReadOnly, GbxHallSensors, 234, 58, 54, 20, " ", false, "Actual AutoZero  Correction E-W", Sans11, clr::White, nullptr) \
    X(TbxHallZeroAverageFactor, EditNoTab, GbxHallSensors, 178, 84, 36, 20, "0.1", false, "<1 averaging, 1 = no averaging,", Sans11, clr::White, nullptr) \
    X(CbxAutoZero, Check, GbxHallSensors, 218, 84, 74, 19, "Auto Zero", true, "Autmatic Zero Correction", Arial11, clr::White, &Console::CbxAutoZeroChange) \
    X(TbxPrecessionAngle, ReadOnly, GbxHallSensors, 48, 128, 60, 20, " ", false, "Precession Angle", Sans11, clr::White, nullptr) \
    X(TbxEllipseLongAxis, ReadOnly, GbxHallSensors, 48, 150, 60, 20, " ", false, "Length of Major axis of Ellipse", Sans11, clr::White, nullptr) \
    X(TbxEllipseShortAxis, ReadOnly, GbxHallSensors, 48, 172, 60, 20, " ", false, "Length of Minor axis of Ellipse", Sans11, clr::White, nullptr) \
    X(TbxEllipseRatio_Percent, ReadOnly, GbxHallSensors, 48, 194, 60, 20, " ", false, "Ratio Short / Long", Sans11, clr::White, nullptr) \
    X(CbxCalibrateHallSensors, Check, GbxHallSensors, 150, 118, 68, 19, "Cal Zero", false, "Calibration for Hall Sensors", Arial11, clr::White, &Console::CbxCalibrateHallSensorsChange) \
    X(CbxHallOnly, Check, GbxHallSensors, 150, 140, 70, 19, "Hall Only", false, "Only process Hall Data (diagnostics)", Arial11, clr::White, &Console::CbxHallOnlyChange) \
    X(CbxLogRaw, Check, GbxHallSensors, 150, 162, 69, 19, "Log Raw", false, "Log Raw Hall data 1x per sec.", Arial11, clr::White, &Console::CbxLogRawChange) \
    X(TbxCompassScale, EditNoTab, GbxHallSensors, 228, 194, 40, 20, "250", false, "Scaling of Comass Display", Sans11, clr::White, nullptr) \
    X(GbxGeneral, Group, Window, 811, 387, 242, 121, "General", false, "", Arial16Bold, clr::DarkGreen, nullptr) \
    X(TbxCurrentTime, ReadOnly, GbxGeneral, 4, 34, 112, 40, "12:23:45", false, "System Time", Arial24Bold, clr::White, nullptr) \
    X(TbxLastCleared, ReadOnly, GbxGeneral, 122, 34, 112, 40, "", false, "Last Time the Compass Display was cleared", Arial24Bold, clr::White, nullptr) \
    X(TbxComment, Edit, GbxGeneral, 4, 76, 134, 20, "Comment", false, "Write a comment here", Sans11, clr::White, nullptr) \
    X(ButtEnterComment, Button, GbxGeneral, 142, 76, 96, 20, "Enter Comment", false, "Press to enter the comment into the Logfile", Sans11, clr::White, &Console::ButtEnterCommentClick) \
    X(TbxLogFileName, ReadOnly, GbxGeneral, 4, 98, 134, 20, "LogFileName", false, "Name of the current LogFile", Sans11, clr::White, nullptr) \
    X(ButtNewFileName, Button, GbxGeneral, 142, 98, 96, 20, "New File Name", false, "New Logfile has Date-Timestamp as filename", Sans11, clr::White, &Console::ButtNewFileNameClick) \
    X(GbxTimeDisplay, Group, Window, 2, 336, 509, 48, "Time Display", false, "", Arial16Bold, clr::Black, nullptr) \
    X(CbxShowTdiff, Check, GbxTimeDisplay, 4, 24, 48, 19, "Tdiff", true, "Show Time Difference between halfswings", Arial11, clr::Yellow, nullptr) \
    X(CbxShowAC, Check, GbxTimeDisplay, 54, 24, 41, 19, "AC", true, "Show Signal Amplitude of Central Pass", Arial11, clr::Red, nullptr) \
    X(CbxShowARim, Check, GbxTimeDisplay, 97, 24, 74, 19, "Amplitude", true, "Show Amplitude as calculated from the Rim Pass Time", Arial11, clr::Aqua, nullptr) \
    X(CbxShowWidthDrive, Check, GbxTimeDisplay, 173, 24, 79, 19, "WidthDrive", true, "Show long or short Drive Pulse", Arial11, clr::White, nullptr) \
    X(CbxShowPrecessionAngle, Check, GbxTimeDisplay, 254, 24, 68, 19, "Pr-Angle", true, "Show Precession Angle", Arial11, clr::Lime, nullptr) \
    X(CbxShowMinorAxis, Check, GbxTimeDisplay, 324, 24, 76, 19, "Minor Axis", true, "Show Minor axis of Ellipse", Arial11, clr::Fuchsia, nullptr) \
    X(ButtSaveLinGraph, Button, GbxTimeDisplay, 406, 23, 44, 21, "Save", false, "Save Time Display as .PNG Image", Sans11, clr::White, &Console::ButtSaveLinGraphClick) \
    X(ButtRefresh, Button, GbxTimeDisplay, 454, 23, 52, 21, "Refresh", false, "Refresh Linear Display", Sans11, clr::White, &Console::ButtRefreshClick) \
    X(GbxCompass, Group, Window, 512, 336, 328, 48, "Compass", false, "", Arial16Bold, clr::Black, nullptr) \
    X(CbxPersistence, Check, GbxCompass, 4, 24, 83, 19, "Persistence", true, "Let blips stay on the compass display", Arial11, clr::White, &Console::CbxPersistenceChange) \
    X(CbxEnlarge, Check, GbxCompass, 90, 24, 63, 19, "Enlarge", false, "Enlarge scale of Compass Display", Arial11, clr::White, &Console::CbxEnlargeChange) \
    X(CbxAutoSave, Check, GbxCompass, 156, 4, 73, 19, "AutoSave", false, "AutoSave Compass Display each 5 minutes", Arial11, clr::White, nullptr) \
    X(CbxAutoSaveFast, Check, GbxCompass, 156, 24, 47, 19, "Fast", false, "AutoSave Compass Display each 10 seconds", Arial11, clr::White, nullptr) \
    X(ButtSaveCompass, Button, GbxCompass, 232, 23, 44, 21, "Save", false, "Save Compass Display as PNG Image", Sans11, clr::White, &Console::ButtSaveCompassClick) \
    X(ButtClearCompass, Button, GbxCompass, 280, 23, 44, 21, "Clear", false, "Clear Compass Display", Sans11, clr::White, &Console::ButtClearCompassClick)

// clang-format on

// X(name, interval in ms, handler)
#define PENDULUM_TIMERS(X)                                                                                   \
    X(TimerSend, 100, &Console::TimerSendTimer)                                                              \
    X(TimerBlink, 300, &Console::TimerBlinkTimer)                                                            \
    X(TimerCheckHeap, 10000, &Console::TimerCheckHeapTimer)                                                  \
    X(TimerScreenShot, 1000, &Console::TimerScreenShotTimer)                                                 \
    X(TimerSixMinutes, 1000, &Console::TimerSixMinutesTimer)                                                 \
    X(TimerTenDays, 1000, &Console::TimerTenDaysTimer)

enum class Ctl : uint8_t {
#define PENDULUM_CONTROL_ID(name, ...) name,
    PENDULUM_CONTROLS(PENDULUM_CONTROL_ID)
#undef PENDULUM_CONTROL_ID
        Window, // the main window itself: parent of the top-level controls, not a control
};
inline constexpr size_t ControlCount = static_cast<size_t>(Ctl::Window);

class Console;
using ConsoleHandler = void (Console::*)();

struct ControlInfo {
    Ctl Id;
    std::string_view Name; // also the widget's objectName
    ControlKind Kind;
    Ctl Parent;
    int Left, Top, Width, Height;
    std::string_view Design;
    bool Checked;
    std::string_view Hint;
    FontLook Font;
    TColor Color;
    ConsoleHandler Handler;
};

const std::array<ControlInfo, ControlCount>& Controls();
inline const ControlInfo& Info(Ctl c) {
    return Controls()[static_cast<size_t>(c)];
}

// Static captions beside the controls; they have no name and no handler.
struct CaptionInfo {
    Ctl Parent;
    int Left, Top;
    std::string_view Text;
    TColor Color;
};
const std::array<CaptionInfo, 53>& Captions();

struct TimerInfo {
    std::string_view Name;
    int Interval;
    ConsoleHandler Handler;
};
const std::array<TimerInfo, 6>& Timers();
