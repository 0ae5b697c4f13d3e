#pragma once
// The console's behaviour behind the main window: start-up, the 100 ms heartbeat, the handlers of
// every control and the slow timers. The window only forwards its events here.
#include <cstdint>
#include <string>
#include <string_view>

extern const char* const Title; // "Logging Kestrand Pendulum "
constexpr int32_t CompassLeft = 512;
constexpr int32_t CompassTop = 3;
constexpr int32_t CompassSize = 330;

// Window creation; exeDir is the executable's folder, ending in a path separator.
void FormCreate(const std::string& exeDir);
void TimerSendTimer();
void MemoAdd(const std::string& MemoString);
void Compass_Init();

// Control handlers.
void CbxTalkChange();
void CbxEnableDriveChange();
void CbxForceMaximumDriveWidthChange();
void CbxForceMinimumDriveWidthChange();
void CbxPlotRim_1Change();
void CbxPlotRim_2Change();
void CbxEnlargeChange();
void CbxCalibrateHallSensorsChange();
void CbxLogRawChange();
void CbxAutoZeroChange();
void CbxHallOnlyChange();
void CbxMemoChange();
void CbxPersistenceChange();
void ButtResetArduinoClick();
void ButtOtherHalfClick();
void ButtClearDidResetMyselfClick();
void ButtReSyncClick();
void ButtEnterCommentClick();
void ButtNewFileNameClick();
void ButtSaveLinGraphClick();
void ButtRefreshClick();
void ButtSaveCompassClick();
void ButtClearCompassClick();
void ButtClearMemoClick();

// Slow timers.
void TimerBlinkTimer();
void TimerTenDaysTimer();
void TimerSixMinutesTimer();
void TimerScreenShotTimer();
void TimerCheckHeapTimer();

struct HeapStatusRecord {
    uint64_t MaxHeapSize = 0;
    uint64_t MaxHeapUsed = 0;
    uint64_t CurrHeapSize = 0;
    uint64_t CurrHeapUsed = 0;
    uint64_t CurrHeapFree = 0;
    bool operator==(const HeapStatusRecord&) const = default;
};

struct TimerState {
    int32_t Seconds = 0;
    int32_t Minutes = 0;
    bool StartSequence = false;
    int32_t SixMinutesCounter = -1;
    int32_t TenDaysCounter = -1;
    HeapStatusRecord HeapStatus;
    HeapStatusRecord PrevHeapStatus;
};
extern TimerState Timers;

// The allocator's statistics; tests may replace the source.
HeapStatusRecord ReadHeapStatus();
void SetHeapStatusSource(HeapStatusRecord (*source)());

// Runs the change handler of the named check box; unknown names do nothing.
void CheckBoxChanged(std::string_view control);

// Every module's program-wide state back to its start values (tests start afresh with it).
void ResetProgramState();
