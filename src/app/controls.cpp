// The catalogue's tables of what each control is, of the static captions and of the timers.
#include "app/controls.h"

#include "app/console.h"

// Expands the same PENDULUM_CONTROLS list as the Ctl enumeration, so row n describes the control
// whose identifier has the value n: LinGraph is row 0, Memo row 1, ButtClearMemo row 2. Info()
// indexes by that rule, so rows must not be added or sorted here by hand.
const std::array<ControlInfo, ControlCount>& Controls() {
    // The handler column names members such as &Console::ButtClearMemoClick, so console.h has to
    // be included above: a forward declaration of Console is not enough to expand it.
    static const std::array<ControlInfo, ControlCount> table{{
#define PENDULUM_CONTROL_INFO(name, kind, parent, handler)                                                   \
    {Ctl::name, #name, ControlKind::kind, Ctl::parent, handler},
        PENDULUM_CONTROLS(PENDULUM_CONTROL_INFO)
#undef PENDULUM_CONTROL_INFO
    }};
    // The table has static storage, so the reference and the names in its rows stay valid until
    // the program ends.
    return table;
}

namespace {
// Left and Top count from the corner of the parent group. In GbxStatus the upper captions stand in
// two columns, at 6 and 86, with rows 16 pixels apart from 24 down: "Sync" is in the fourth row,
// at 24 + 3 * 16 = 72. std::to_array takes the length from the rows, so one can be added without
// changing a count.
constexpr auto kCaptions = std::to_array<CaptionInfo>({
    {Ctl::GbxCommunication, 206, 5, "10 ", clr::White},
    {Ctl::GbxCommunication, 84, 75, "FW Version", clr::White},
    {Ctl::GbxParameters, 4, 39, "Max ", clr::White},
    {Ctl::GbxParameters, 4, 63, "Pos", clr::White},
    {Ctl::GbxParameters, 4, 87, "Min", clr::White},
    {Ctl::GbxParameters, 188, 22, "Center", clr::White},
    {Ctl::GbxParameters, 236, 22, "Rim_1", clr::White},
    {Ctl::GbxParameters, 284, 22, "Rim_2", clr::White},
    {Ctl::GbxParameters, 136, 39, "StartLook", clr::White},
    {Ctl::GbxParameters, 136, 63, "Missed", clr::White},
    {Ctl::GbxParameters, 136, 111, "Actual", clr::White},
    {Ctl::GbxParameters, 136, 135, "ADC", clr::White},
    {Ctl::GbxParameters, 136, 159, "Peak", clr::White},
    {Ctl::GbxParameters, 188, 182, "Radius", clr::White},
    {Ctl::GbxParameters, 236, 182, "Set_mm", clr::White},
    {Ctl::GbxParameters, 284, 182, " Ampl", clr::White},
    {Ctl::GbxStatus, 6, 24, "Center", clr::White},
    {Ctl::GbxStatus, 86, 24, "Max Drv", clr::White},
    {Ctl::GbxStatus, 6, 40, "Missed", clr::White},
    {Ctl::GbxStatus, 86, 40, "Min Drv", clr::White},
    {Ctl::GbxStatus, 6, 56, "HalfSwing", clr::White},
    {Ctl::GbxStatus, 86, 56, "-----", clr::White},
    {Ctl::GbxStatus, 6, 72, "Sync", clr::White},
    {Ctl::GbxStatus, 86, 72, "-----", clr::White},
    {Ctl::GbxStatus, 6, 88, "Rim_1", clr::White},
    {Ctl::GbxStatus, 86, 88, "Self Reset", clr::White},
    {Ctl::GbxStatus, 6, 104, "Missed_1", clr::White},
    {Ctl::GbxStatus, 86, 104, "Self Resync", clr::White},
    {Ctl::GbxStatus, 6, 120, "Rim_2", clr::White},
    {Ctl::GbxStatus, 86, 120, "-----", clr::White},
    {Ctl::GbxStatus, 6, 136, "Missed_2", clr::White},
    {Ctl::GbxStatus, 86, 136, "Error", clr::White},
    {Ctl::GbxStatus, 6, 190, "Deg C", clr::White},
    {Ctl::GbxStatus, 62, 190, "% Hygro", clr::White},
    {Ctl::GbxStatus, 118, 190, "mBar", clr::White},
    {Ctl::GbxHallSensors, 70, 27, "N", clr::Fuchsia},
    {Ctl::GbxHallSensors, 4, 49, "W", clr::Red},
    {Ctl::GbxHallSensors, 88, 49, "E", clr::Yellow},
    {Ctl::GbxHallSensors, 70, 71, "S", clr::Aqua},
    {Ctl::GbxHallSensors, 122, 22, "Pos", clr::White},
    {Ctl::GbxHallSensors, 178, 22, "Farest", clr::White},
    {Ctl::GbxHallSensors, 234, 22, "AutoZero", clr::White},
    {Ctl::GbxHallSensors, 102, 39, "NS", clr::White},
    {Ctl::GbxHallSensors, 102, 61, "EW", clr::White},
    {Ctl::GbxHallSensors, 102, 87, "Average factor", clr::White},
    {Ctl::GbxHallSensors, 4, 112, "Ellipse", clr::White},
    {Ctl::GbxHallSensors, 4, 131, "Angle", clr::White},
    {Ctl::GbxHallSensors, 4, 153, "Major", clr::White},
    {Ctl::GbxHallSensors, 4, 175, "Minor", clr::White},
    {Ctl::GbxHallSensors, 4, 197, "Ratio %", clr::White},
    {Ctl::GbxHallSensors, 150, 197, "CompassScale", clr::White},
    {Ctl::GbxGeneral, 4, 21, "Current Time", clr::White},
    {Ctl::GbxGeneral, 122, 21, "Last Cleared", clr::White},
});
} // namespace

std::span<const CaptionInfo> Captions() {
    // Only a pointer and a length are handed out; the rows are not copied.
    return kCaptions;
}

// Row order follows PENDULUM_TIMERS. Console has a data member also called Timers, which hides
// this function inside the class's member functions; there it has to be called as ::Timers().
const std::array<TimerInfo, TimerCount>& Timers() {
    static const std::array<TimerInfo, TimerCount> table{{
#define PENDULUM_TIMER_INFO(name, interval, handler) {#name, interval, handler},
        PENDULUM_TIMERS(PENDULUM_TIMER_INFO)
#undef PENDULUM_TIMER_INFO
    }};
    return table;
}
