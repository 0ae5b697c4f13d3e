#pragma once
// Operator flags: set by the window's controls, read by the link, the analysis, the displays and the logs.

struct OperatorFlags {
    bool Talk = false;
    bool ForceResync = false;     // one-shot, command bit 3
    bool InvertHalfSwing = false; // one-shot, command bit 2
    bool PlotRim_1 = false;
    bool PlotRim_2 = false;
    bool ForceMinimalDriveWidth = false; // command bit 8
    bool ForceMaximalDriveWidth = false; // command bit 9
    bool UseMinimalDriveWidth = false;   // controller state, status bit 8
    bool UseMaximalDriveWidth = false;   // controller state, status bit 9
    bool Persistence = false;            // true once the window is created
    bool Enlarge = false;
    bool CalibrateHallSensors = false;
    bool HoldPower = false;           // command bit 4; no control sets it
    bool ChargeBattery = false;       // command bit 5; no control sets it
    bool ResetArduino = false;        // one-shot, command bit 15
    bool StoreInEEPROM = false;       // one-shot, command bit 14
    bool ClearDidResetMyself = false; // one-shot, command bit 12
    bool ShowOnMemo = false;
    bool MadeCompassScreenshot = false; // one-shot, cleared by the next data record
    bool Blink = false;
    bool TenDaysAlert = false; // latching
    bool LogRaw = false;
    bool HallOnly = false;
    bool AutoZeroHallData = false;     // true once the window is created
    bool CompassIsInitialized = false; // latching
};
