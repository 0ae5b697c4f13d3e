#pragma once
// The console: the one owner of all its state, and the behaviour behind the main window (start-up,
// the 100 ms link tick, the handlers of every control and the slow timers). Widget-free: it reaches
// the window only through ConsoleView. A fresh Console is a fresh program.
#include "analysis/u_calc.h"
#include "app/console_view.h"
#include "app/flags.h"
#include "app/readings.h"
#include "display/u_compass.h"
#include "display/u_lingraph.h"
#include "link/controller_address.h"
#include "link/exchange.h"
#include "logging/u_logging.h"
#include "util/errors.h"
#include "util/u_timestrings.h"

#include <cstdint>
#include <string>

extern const char* const Title; // "Logging Kestrand Pendulum "
// A status lamp while no reports come: grey, the colour of no state, so nothing looks alive.
constexpr TColor LampUnknown = 0x808080;
// How long the controller may stay silent while talking before the console says so.
constexpr int32_t NoReportsMs = 2000;
constexpr int32_t CompassLeft = 512;
constexpr int32_t CompassTop = 3;
constexpr int32_t CompassSize = 330;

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

class Console {
public:
    explicit Console(ConsoleView& view);

    // --- state -------------------------------------------------------------------------------------
    ConsoleView& View;
    OperatorFlags Flags;
    PendulumParameters Params;
    std::string ParameterFileName;
    ControllerReadings Readings;
    LinkState Link;
    LinkWatch Watch;
    CalcState Calc;
    TCompass Compass;
    LinGraphState LinGraph;
    LoggingState Logging;
    TimeStringsState TimeStrings;
    TimerState Timers;
    // The allocator's figures; tests replace the source.
    HeapStatusRecord (*HeapSource)() = nullptr;

    // --- start-up and helpers ------------------------------------------------------------------------
    // exeDir: the executable's folder, ending in a path separator.
    void FormCreate(const std::string& exeDir);
    // A controller named on the command line in place of the built-in one; before FormCreate, so that
    // the window and the first log set show it.
    void UseController(const ControllerAddress& controller);
    void MemoAdd(const std::string& MemoString);
    void Compass_Init();
    void NewLogFileNames();
    // The paint box at the time display's size, ready to draw on.
    Canvas& LinGraphCanvas();
    TraceVisibility ShownTraces() const;
    void LinGraph_Refresh();
    HeapStatusRecord ReadHeapStatus();

    // --- link tick ----------------------------------------------------------------------------------
    void PrepareOutMessage();
    void StartTalking();
    void StopTalking();
    void SendAndReceiveMessage();
    void ProcessInMessage();

    // --- parameters ---------------------------------------------------------------------------------
    void WriteParametersToTextBoxes();
    void ReadParametersFromTextBoxes();
    void WriteParametersToFile();
    void ReadParametersFromFile();

    // --- control handlers ---------------------------------------------------------------------------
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
    void ButtChangeParametersClick();
    void ButtSetDefaultParametersClick();
    void ButtEnterCommentClick();
    void ButtNewFileNameClick();
    void ButtSaveLinGraphClick();
    void ButtRefreshClick();
    void ButtSaveCompassClick();
    void ButtClearCompassClick();
    void ButtClearMemoClick();

    // --- timers -------------------------------------------------------------------------------------
    void TimerSendTimer();
    void TimerBlinkTimer();
    void TimerTenDaysTimer();
    void TimerSixMinutesTimer();
    void TimerScreenShotTimer();
    void TimerCheckHeapTimer();

private:
    // The link never waits on the disk: a log line that cannot be written is reported and lost, and
    // the rest of the tick (command, counts, lamps, displays) goes on as on a healthy disk.
    template <class Write> void LogOrReport(Write&& write) {
        try {
            write();
        } catch (const std::exception& e) {
            ReportError(e.what());
        }
    }
    void PlotMarks(const HallResult& result, const CompassZoom& zoom);
    void ShowHallResult(const HallResult& result);
    void ShowLamps();
    // The link's watch, on every talking tick: a report came, or none did.
    void ReportCame();
    void NoReportCame();
    void Missed(std::string_view text);
};

// Runs the catalogue's handler of the control, if it has one.
void RunHandler(Console& console, Ctl control);
