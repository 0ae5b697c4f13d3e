/*
 * Lists each control and each timer once, as a row of an X-macro, and derives the identifiers, the
 * counts and the descriptor tables from those rows, so that they cannot drift apart. An
 * identifier's value is its position in the list, which lets Info() find a control's description
 * by plain indexing. Looks are keyed by identifier instead, because their rows may stand in any
 * order. Behaviour is attached as pointers to Console members, and the class is only
 * forward-declared here. A new control therefore needs one row in PENDULUM_CONTROLS and one in
 * ControlLooks(), and a handler it names must be declared in Console.
 */
#pragma once
// The control catalogue: every control of the main window, what it is (name, kind, parent, handler) in
// one table and how it looks (geometry, design text, font, colour, hint) in another. The window is built
// from it, the widget-free test view takes its design values from it, and each box's or button's
// handler is wired from it. Controls are addressed by their typed identifier Ctl::<name>.
#include "util/colors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The kind also decides how the shared fields of ControlLook are read: Design is a caption for one
// kind and first contents for another, and Color is a background, a text colour or a lamp's light.
enum class ControlKind : uint8_t {
    // Every group hangs directly on Window and the other controls hang on Window or on a group, so
    // the tree is two levels deep. In the list a group stands before its children, so a walk in
    // list order meets the parent first.
    Group,     // group box with a caption; its look's colour is its background
    Edit,      // edit box in the tab order
    EditNoTab, // edit box reached by click only
    // These rows carry no handler: the text is output, set through ConsoleView::SetText.
    ReadOnly,  // display box, out of the tab order
    // Eight boxes, the six CbxShow ones, CbxAutoSave and CbxAutoSaveFast, have a null handler, so
    // a change of their tick runs nothing by itself; their state is there to be asked for through
    // ConsoleView::Checked.
    Check,     // check box; its look's colour is its caption's; handler on every change of tick
    // Every button row names a handler, since a click is all that a button has to offer.
    Button,    // push button; handler on click
    // The colour is the whole message of a lamp. The look gives only the first one; later ones go
    // through ConsoleView::SetColor.
    Lamp,      // coloured status lamp
    // One row of the list uses the word Memo both as name and as kind. Both enumerations are
    // scoped, so it expands to Ctl::Memo and ControlKind::Memo without a clash.
    Memo,      // the list of lines
    // The size in the look is only the size at the start, as ConsoleView::SetLinGraphSize can
    // change it while the program runs.
    PaintBox,  // the time display's drawing surface
};

// The main window's client area; the window sits at (840, 16) on the screen.
inline constexpr int ClientWidth = 1058;
// A control whose parent is Window is placed from the corner of this area, so to be seen in full
// it needs Left + Width of at most 1058 and Top + Height of at most 638.
inline constexpr int ClientHeight = 638;

// A look names its font by one of these tags and not by a toolkit's font object, so the catalogue
// needs no widget headers.
enum class FontLook : uint8_t { Arial11, Arial13, Arial16Bold, Arial24Bold, Sans8, Sans11, Sans13 };

// X(name, kind, parent, handler): what each control is, where it hangs and what runs when it is used.
// Window is the main window's client area. How each control looks is in ControlLooks().
#define PENDULUM_CONTROLS(X)                                                                                 \
    X(LinGraph, PaintBox, Window, nullptr)                                                                   \
    X(Memo, Memo, Window, nullptr)                                                                           \
    X(ButtClearMemo, Button, Window, &Console::ButtClearMemoClick)                                           \
    X(CbxMemo, Check, Window, &Console::CbxMemoChange)                                                       \
    X(GbxCommunication, Group, Window, nullptr)                                                              \
    X(CbxTalk, Check, GbxCommunication, &Console::CbxTalkChange)                                             \
    X(LblTenDaysAlert, Lamp, GbxCommunication, nullptr)                                                      \
    X(TbxOutMessageCount, ReadOnly, GbxCommunication, nullptr)                                               \
    X(TbxOutMessageLength, ReadOnly, GbxCommunication, nullptr)                                              \
    X(TbxArduinoIP, ReadOnly, GbxCommunication, nullptr)                                                     \
    X(ButtResetArduino, Button, GbxCommunication, &Console::ButtResetArduinoClick)                           \
    X(TbxOutMessage, ReadOnly, GbxCommunication, nullptr)                                                    \
    X(TbxInMessageCount, ReadOnly, GbxCommunication, nullptr)                                                \
    X(TbxInMessageLength, ReadOnly, GbxCommunication, nullptr)                                               \
    X(TbxFirmwareVersion, ReadOnly, GbxCommunication, nullptr)                                               \
    X(TbxInMessage, ReadOnly, GbxCommunication, nullptr)                                                     \
    X(GbxParameters, Group, Window, nullptr)                                                                 \
    X(TbxMaxDriveWidth, Edit, GbxParameters, nullptr)                                                        \
    X(CbxForceMaximumDriveWidth, Check, GbxParameters, &Console::CbxForceMaximumDriveWidthChange)            \
    X(TbxTDrivePosition, Edit, GbxParameters, nullptr)                                                       \
    X(TbxTMinDriveWidth, Edit, GbxParameters, nullptr)                                                       \
    X(CbxForceMinimumDriveWidth, Check, GbxParameters, &Console::CbxForceMinimumDriveWidthChange)            \
    X(CbxEnableDrive, Check, GbxParameters, &Console::CbxEnableDriveChange)                                  \
    X(ButtChangeParameters, Button, GbxParameters, &Console::ButtChangeParametersClick)                      \
    X(ButtSetDefaultParameters, Button, GbxParameters, &Console::ButtSetDefaultParametersClick)              \
    X(ButtReSync, Button, GbxParameters, &Console::ButtReSyncClick)                                          \
    X(ButtOtherHalf, Button, GbxParameters, &Console::ButtOtherHalfClick)                                    \
    X(TbxTStartLookForCenter, Edit, GbxParameters, nullptr)                                                  \
    X(TbxTStartLookForRim_1, Edit, GbxParameters, nullptr)                                                   \
    X(TbxTStartLookForRim_2, Edit, GbxParameters, nullptr)                                                   \
    X(TbxTMissedCenter, Edit, GbxParameters, nullptr)                                                        \
    X(TbxTMissedRim_1, Edit, GbxParameters, nullptr)                                                         \
    X(TbxTMissedRim_2, Edit, GbxParameters, nullptr)                                                         \
    X(CbxPlotRim_1, Check, GbxParameters, &Console::CbxPlotRim_1Change)                                      \
    X(CbxPlotRim_2, Check, GbxParameters, &Console::CbxPlotRim_2Change)                                      \
    X(TbxTPassCenter, ReadOnly, GbxParameters, nullptr)                                                      \
    X(TbxTPassRim_1, ReadOnly, GbxParameters, nullptr)                                                       \
    X(TbxTPassRim_2, ReadOnly, GbxParameters, nullptr)                                                       \
    X(TbxAdcCenter, ReadOnly, GbxParameters, nullptr)                                                        \
    X(TbxAdcRim, ReadOnly, GbxParameters, nullptr)                                                           \
    X(TbxPeakCenter, ReadOnly, GbxParameters, nullptr)                                                       \
    X(TbxPeakRim_1, ReadOnly, GbxParameters, nullptr)                                                        \
    X(TbxPeakRim_2, ReadOnly, GbxParameters, nullptr)                                                        \
    X(TbxRimCoilRadius_mm, Edit, GbxParameters, nullptr)                                                     \
    X(TbxSetPoint_Amplitude_mm, Edit, GbxParameters, nullptr)                                                \
    X(TbxAmplitudeFromRim_mm, ReadOnly, GbxParameters, nullptr)                                              \
    X(GbxStatus, Group, Window, nullptr)                                                                     \
    X(LblStatusCenterSeen, Lamp, GbxStatus, nullptr)                                                         \
    X(LblStatusMaxDriveLevel, Lamp, GbxStatus, nullptr)                                                      \
    X(LblStatusCenterMissed, Lamp, GbxStatus, nullptr)                                                       \
    X(LblStatusMinDriveLevel, Lamp, GbxStatus, nullptr)                                                      \
    X(LblStatusHalfSwing, Lamp, GbxStatus, nullptr)                                                          \
    X(LblStatusBit10, Lamp, GbxStatus, nullptr)                                                              \
    X(LblStatusHaveSync, Lamp, GbxStatus, nullptr)                                                           \
    X(LblStatusBit11, Lamp, GbxStatus, nullptr)                                                              \
    X(LblStatusSeenRim_1, Lamp, GbxStatus, nullptr)                                                          \
    X(LblStatusDidResetMyself, Lamp, GbxStatus, nullptr)                                                     \
    X(LblStatusMissedRim_1, Lamp, GbxStatus, nullptr)                                                        \
    X(LblStatusDidReSyncMySelf, Lamp, GbxStatus, nullptr)                                                    \
    X(LblStatusSeenRim_2, Lamp, GbxStatus, nullptr)                                                          \
    X(LblStatusBit14, Lamp, GbxStatus, nullptr)                                                              \
    X(LblStatusMissedRim_2, Lamp, GbxStatus, nullptr)                                                        \
    X(LblStatusGeneralError, Lamp, GbxStatus, nullptr)                                                       \
    X(TbxTemperatureTop, ReadOnly, GbxStatus, nullptr)                                                       \
    X(ButtClearDidResetMyself, Button, GbxStatus, &Console::ButtClearDidResetMyselfClick)                    \
    X(TbxTemperatureBME, ReadOnly, GbxStatus, nullptr)                                                       \
    X(TbxHygroBME, ReadOnly, GbxStatus, nullptr)                                                             \
    X(TbxBaroBME, ReadOnly, GbxStatus, nullptr)                                                              \
    X(GbxHallSensors, Group, Window, nullptr)                                                                \
    X(TbxNorth, ReadOnly, GbxHallSensors, nullptr)                                                           \
    X(TbxWest, ReadOnly, GbxHallSensors, nullptr)                                                            \
    X(TbxEast, ReadOnly, GbxHallSensors, nullptr)                                                            \
    X(TbxSouth, ReadOnly, GbxHallSensors, nullptr)                                                           \
    X(TbxPosNS, ReadOnly, GbxHallSensors, nullptr)                                                           \
    X(TbxPosEW, ReadOnly, GbxHallSensors, nullptr)                                                           \
    X(TbxFarestNS, ReadOnly, GbxHallSensors, nullptr)                                                        \
    X(TbxFarestEW, ReadOnly, GbxHallSensors, nullptr)                                                        \
    X(TbxAutoZeroNS, ReadOnly, GbxHallSensors, nullptr)                                                      \
    X(TbxAutoZeroEW, ReadOnly, GbxHallSensors, nullptr)                                                      \
    X(TbxHallZeroAverageFactor, EditNoTab, GbxHallSensors, nullptr)                                          \
    X(CbxAutoZero, Check, GbxHallSensors, &Console::CbxAutoZeroChange)                                       \
    X(TbxPrecessionAngle, ReadOnly, GbxHallSensors, nullptr)                                                 \
    X(TbxEllipseLongAxis, ReadOnly, GbxHallSensors, nullptr)                                                 \
    X(TbxEllipseShortAxis, ReadOnly, GbxHallSensors, nullptr)                                                \
    X(TbxEllipseRatio_Percent, ReadOnly, GbxHallSensors, nullptr)                                            \
    X(CbxCalibrateHallSensors, Check, GbxHallSensors, &Console::CbxCalibrateHallSensorsChange)               \
    X(CbxHallOnly, Check, GbxHallSensors, &Console::CbxHallOnlyChange)                                       \
    X(CbxLogRaw, Check, GbxHallSensors, &Console::CbxLogRawChange)                                           \
    X(TbxCompassScale, EditNoTab, GbxHallSensors, nullptr)                                                   \
    X(GbxGeneral, Group, Window, nullptr)                                                                    \
    X(TbxCurrentTime, ReadOnly, GbxGeneral, nullptr)                                                         \
    X(TbxLastCleared, ReadOnly, GbxGeneral, nullptr)                                                         \
    X(TbxComment, Edit, GbxGeneral, nullptr)                                                                 \
    X(ButtEnterComment, Button, GbxGeneral, &Console::ButtEnterCommentClick)                                 \
    X(TbxLogFileName, ReadOnly, GbxGeneral, nullptr)                                                         \
    X(ButtNewFileName, Button, GbxGeneral, &Console::ButtNewFileNameClick)                                   \
    X(GbxTimeDisplay, Group, Window, nullptr)                                                                \
    X(CbxShowTdiff, Check, GbxTimeDisplay, nullptr)                                                          \
    X(CbxShowAC, Check, GbxTimeDisplay, nullptr)                                                             \
    X(CbxShowARim, Check, GbxTimeDisplay, nullptr)                                                           \
    X(CbxShowWidthDrive, Check, GbxTimeDisplay, nullptr)                                                     \
    X(CbxShowPrecessionAngle, Check, GbxTimeDisplay, nullptr)                                                \
    X(CbxShowMinorAxis, Check, GbxTimeDisplay, nullptr)                                                      \
    X(ButtSaveLinGraph, Button, GbxTimeDisplay, &Console::ButtSaveLinGraphClick)                             \
    X(ButtRefresh, Button, GbxTimeDisplay, &Console::ButtRefreshClick)                                       \
    X(GbxCompass, Group, Window, nullptr)                                                                    \
    X(CbxPersistence, Check, GbxCompass, &Console::CbxPersistenceChange)                                     \
    X(CbxEnlarge, Check, GbxCompass, &Console::CbxEnlargeChange)                                             \
    X(CbxAutoSave, Check, GbxCompass, nullptr)                                                               \
    X(CbxAutoSaveFast, Check, GbxCompass, nullptr)                                                           \
    X(ButtSaveCompass, Button, GbxCompass, &Console::ButtSaveCompassClick)                                   \
    X(ButtClearCompass, Button, GbxCompass, &Console::ButtClearCompassClick)

// X(name, interval in ms, handler)
#define PENDULUM_TIMERS(X)                                                                                   \
    X(TimerSend, 100, &Console::TimerSendTimer)                                                              \
    X(TimerBlink, 300, &Console::TimerBlinkTimer)                                                            \
    X(TimerCheckHeap, 10000, &Console::TimerCheckHeapTimer)                                                  \
    X(TimerScreenShot, 1000, &Console::TimerScreenShotTimer)                                                 \
    X(TimerSixMinutes, 1000, &Console::TimerSixMinutesTimer)                                                 \
    X(TimerTenDays, 1000, &Console::TimerTenDaysTimer)

// Values run from 0 in the order of PENDULUM_CONTROLS. Moving or inserting a row renumbers the
// controls after it, so a value must not be kept outside the program; the name is the lasting key.
// The underlying type holds values up to 255, and a list that outgrew it would not compile.
enum class Ctl : uint8_t {
// Takes the name and drops the other columns through the variadic part. The handlers' &Console::
// expressions thus vanish before the compiler sees them, which matters because Console is not yet
// declared at this point.
#define PENDULUM_CONTROL_ID(name, ...) name,
    // Each row leaves a trailing comma, so Window can follow the last one directly.
    PENDULUM_CONTROLS(PENDULUM_CONTROL_ID)
#undef PENDULUM_CONTROL_ID
        Window, // the main window itself: parent of the top-level controls, not a control
};
// Enumerators count from 0, so the value of the one after the last control is the number of
// controls. This holds only while Window stays last and no enumerator is given a value of its own.
inline constexpr size_t ControlCount = static_cast<size_t>(Ctl::Window);

// Every timer row turns into +1 whatever its columns hold, so the handlers are not looked at here
// either.
#define PENDULUM_TIMER_ONE(...) +1
// The leading 0 starts the sum: six rows give 0 +1 +1 +1 +1 +1 +1 = 6, and an empty list would
// still give a valid 0. A timer added to the list is counted without a change here.
inline constexpr size_t TimerCount = 0 PENDULUM_TIMERS(PENDULUM_TIMER_ONE);
#undef PENDULUM_TIMER_ONE

// Including console.h here would close a circle, as it includes console_view.h, which includes
// this header. A pointer to member can be declared for an incomplete class, so the declaration
// suffices. A handler must be a public, non-static member without parameters or result, and is
// called on an object, as in (console.*handler)().
class Console;
using ConsoleHandler = void (Console::*)();

// What a control is.
struct ControlInfo {
    // Equals the row's own index in Controls(), so code that is handed a single row still knows
    // which control it belongs to.
    Ctl Id;
    // Made from the identifier by the preprocessor, so renaming a control in the list also changes
    // this text and whatever looks the widget up by it. It views a string literal and owns
    // nothing.
    std::string_view Name; // also the widget's objectName
    ControlKind Kind;
    // Either a group or Ctl::Window. Window has no row of its own, so a walk up the parents has to
    // stop there before it calls Info().
    Ctl Parent;
    // Null where using the control runs nothing, so it must be tested before a call. In the list
    // only check boxes and buttons have one.
    ConsoleHandler Handler;
};

// The array's length is part of its type, so a loop over it visits exactly the real controls and
// never Window.
const std::array<ControlInfo, ControlCount>& Controls();
// Constant-time lookup without a search; for example CbxTalk is the sixth row of the list, has the
// value 5 and gets element 5.
inline const ControlInfo& Info(Ctl c) {
    // A scoped enumeration does not convert to an index by itself, hence the cast. The subscript
    // is not checked: c must be a real control, because Window equals ControlCount and would index
    // one past the end.
    return Controls()[static_cast<size_t>(c)];
}

// A rectangle in pixels within the parent.
struct Geometry {
    // Rows fill this by position and all four are plain ints, so two swapped numbers compile
    // without complaint. It holds a size, not a far corner: the right edge is Left + Width.
    int Left, Top, Width, Height;
};

// How a control looks when the window opens. Id and Box have no default, so that a row without them
// draws a warning; the rest default to the most common look.
struct ControlLook {
    // The key of the row. Unlike in Controls(), the position says nothing here, so a look has to
    // be found by this field and not by index.
    Ctl Id;
    // Measured from the corner of the parent that the control's ControlInfo names, so giving a
    // control another parent there also moves it on the screen unless this changes too.
    Geometry Box;
    // A view that owns no characters, so the text must outlive the table, as a literal does. Rows
    // that name their fields must keep to the order declared here, as C++20 demands, so the fields
    // cannot be reordered freely.
    std::string_view Design = {}; // design text: the caption, or an edit box's first text
    // Only the state at the start; from then on the tick belongs to the view.
    bool Checked = false;         // a check box's design tick
    FontLook Font = FontLook::Sans11;
    // A group's background, a check box's caption, a lamp's first colour, a paint box's ground.
    TColor Color = clr::White;
    // Empty when the row gives none.
    std::string_view Hint = {};
};

// Every control's look, in no particular order, as written; each control has exactly one row.
std::span<const ControlLook> ControlLooks();
// The look of one control.
const ControlLook& Look(Ctl c);

// Static captions beside the controls; they have no name and no handler.
struct CaptionInfo {
    // Shares its coordinates with the controls of the same parent, so moving a control does not
    // take the caption beside it along; the two have to be moved together.
    Ctl Parent;
    // No width or height is given, so the room a caption takes depends on its text and font.
    int Left, Top;
    std::string_view Text;
    TColor Color;
};
// The length travels with the view, so there is no count to keep for captions as there is for
// controls and timers. The rows are read-only.
std::span<const CaptionInfo> Captions();

// A timer as plain data: what to call, and how often. It holds no running state and no toolkit
// object.
struct TimerInfo {
    std::string_view Name;
    // Milliseconds between calls: 100 asks for ten calls a second, 10000 for one every ten
    // seconds.
    int Interval;
    // Set in every row of PENDULUM_TIMERS, in contrast to a control's handler, which may be null.
    ConsoleHandler Handler;
};
// Timers have no enumeration like Ctl, so a single one is found by its Name or by its place in the
// list.
const std::array<TimerInfo, TimerCount>& Timers();
