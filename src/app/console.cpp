#include "app/console.h"

#include "analysis/u_calc.h"
#include "app/flags.h"
#include "app/parameters.h"
#include "display/u_compass.h"
#include "display/u_lingraph.h"
#include "link/u_messages.h"
#include "logging/u_logging.h"
#include "util/errors.h"
#include "util/u_timestrings.h"
#include "util/view.h"

#include <QLocale>
#include <algorithm>
#include <clocale>
#include <fmt/printf.h>
#include <malloc.h>
#include <utility>

const char* const Title = "Logging Kestrand Pendulum ";
TimerState Timers;

namespace {

HeapStatusRecord (*heapSource)() = nullptr;

bool Checked(std::string_view box) {
    return View().Checked(box);
}

} // namespace

void FormCreate(const std::string& exeDir) {
    // Number texts always use "." whatever the operator's locale; fmt never looks at it, Qt and C might.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    Logging.ExeDir = exeDir;
    View().SetCaption(std::string(Title) + VersionString);
    ParameterFileName = Logging.ExeDir + "Parameters.txt";

    // A failing step is reported, and start-up still completes every later step.
    std::vector<std::string> failures;
    auto step = [&failures](auto&& action) {
        try {
            action();
        } catch (const std::exception& e) {
            failures.emplace_back(e.what());
        }
    };
    step([] { ReadParametersFromFile(); });
    step([] { NewLogFileNames(); });
    View().SetText("TbxArduinoIP", Link.ArduinoIP);
    Compass = TCompass{};
    Flags.Persistence = true;
    Flags.AutoZeroHallData = true;
    for (const std::string& message : failures)
        ReportError(message);
}

void TimerSendTimer() {
    View().SetText("TbxCurrentTime", MyTime_HMS());
    SendAndReceiveMessage();
}

void MemoAdd(const std::string& MemoString) {
    View().MemoAdd(Short(MemoString));
}

void Compass_Init() {
    Compass.Init(&View().WindowCanvas(), CompassLeft, CompassTop, CompassSize);
}

void CbxTalkChange() {
    Compass_Init();
    Flags.CompassIsInitialized = true;
    if (Checked("CbxTalk"))
        StartTalking();
    else
        StopTalking();
}

void CbxEnableDriveChange() {
    if (Checked("CbxEnableDrive")) {
        AddToLog("** Drive Enabled");
        AddToEventLog("Drive Enabled");
    } else {
        AddToLog("** Drive Disabled");
        AddToEventLog("Drive Disabled");
    }
}

// Unticking the other box quietly keeps the box just ticked on: at most one force is in effect.
void CbxForceMaximumDriveWidthChange() {
    Flags.ForceMaximalDriveWidth = Checked("CbxForceMaximumDriveWidth");
    View().SetCheckedQuiet("CbxForceMinimumDriveWidth", false);
    Flags.ForceMinimalDriveWidth = false;
}

void CbxForceMinimumDriveWidthChange() {
    Flags.ForceMinimalDriveWidth = Checked("CbxForceMinimumDriveWidth");
    View().SetCheckedQuiet("CbxForceMaximumDriveWidth", false);
    Flags.ForceMaximalDriveWidth = false;
}

void CbxPlotRim_1Change() {
    Flags.PlotRim_1 = Checked("CbxPlotRim_1");
}
void CbxPlotRim_2Change() {
    Flags.PlotRim_2 = Checked("CbxPlotRim_2");
}
void CbxEnlargeChange() {
    Flags.Enlarge = Checked("CbxEnlarge");
}
void CbxCalibrateHallSensorsChange() {
    Flags.CalibrateHallSensors = Checked("CbxCalibrateHallSensors");
}
void CbxLogRawChange() {
    Flags.LogRaw = Checked("CbxLogRaw");
}
void CbxAutoZeroChange() {
    Flags.AutoZeroHallData = Checked("CbxAutoZero");
}
void CbxHallOnlyChange() {
    Flags.HallOnly = Checked("CbxHallOnly");
}
void CbxMemoChange() {
    Flags.ShowOnMemo = Checked("CbxMemo");
}

void CbxPersistenceChange() {
    Flags.Persistence = Checked("CbxPersistence");
    ButtClearCompassClick();
}

void ButtResetArduinoClick() {
    Flags.ResetArduino = true;
}
void ButtOtherHalfClick() {
    Flags.InvertHalfSwing = true;
}
void ButtClearDidResetMyselfClick() {
    Flags.ClearDidResetMyself = true;
}

void ButtReSyncClick() {
    Flags.ForceResync = true;
    AddToLog("** ForceResync");
    AddToEventLog("ForceResync");
}

void ButtEnterCommentClick() {
    const std::string comment = View().Text("TbxComment");
    AddToLog(Short("** " + comment));
    AddToEventLog(Short(comment));
}

void ButtNewFileNameClick() {
    NewLogFileNames();
}

void ButtSaveLinGraphClick() {
    LinGraph_SaveImageToFile("LinGraph " + DateTimeStamp2());
}

void ButtRefreshClick() {
    LinGraph_Init();
    LinGraph_Refresh();
}

void ButtSaveCompassClick() {
    Compass.SaveImageToFile("Compass " + DateTimeStamp3());
}

void ButtClearCompassClick() {
    View().SetText("TbxLastCleared", MyTime_HMS());
    Compass_Init();
    AddToEventLog("ClearCompass Click");
}

void ButtClearMemoClick() {
    View().MemoClear();
}

void TimerBlinkTimer() {
    Flags.Blink = !Flags.Blink;
    if (Flags.TenDaysAlert)
        View().SetColor("LblTenDaysAlert", Flags.Blink ? clr::Red : clr::Lime);
}

void TimerTenDaysTimer() {
    ++Timers.TenDaysCounter;
    if (Timers.TenDaysCounter > 864000) {
        Timers.TenDaysCounter = 0;
        Flags.TenDaysAlert = true;
    }
}

void TimerSixMinutesTimer() {
    if (Flags.LogRaw)
        LogRawHallData();
    ++Timers.SixMinutesCounter;
    if (Timers.SixMinutesCounter > 359) {
        Timers.SixMinutesCounter = 0;
        LinGraph_Update_FP();
    }
}

void TimerScreenShotTimer() {
    auto& t = Timers;
    if (Flags.CompassIsInitialized)
        Compass.TextLowerLeft(DateTimeStamp());
    ++t.Seconds;
    if (Checked("CbxAutoSaveFast") && t.Seconds % 10 == 0) {
        t.StartSequence = true;
        t.Seconds = 0;
    }
    if (t.Seconds > 59) {
        t.Seconds = 0;
        ++t.Minutes;
        if (Checked("CbxAutoSave") && t.Minutes % 5 == 0) {
            t.StartSequence = true;
            t.Seconds = 0;
        }
    }
    if (t.StartSequence) {
        if (t.Seconds == 1)
            ButtClearCompassClick();
        if (t.Seconds == 6) {
            ButtSaveCompassClick();
            Flags.MadeCompassScreenshot = true;
        }
        if (t.Seconds == 7)
            t.StartSequence = false;
    }
}

// glibc's statistics: the heap is the main arena plus mmapped blocks; the two maxima are the largest
// values seen at the readings.
HeapStatusRecord ReadHeapStatus() {
    if (heapSource)
        return heapSource();
    static uint64_t maxSize = 0;
    static uint64_t maxUsed = 0;
    const struct mallinfo2 mi = mallinfo2();
    HeapStatusRecord h;
    h.CurrHeapSize = mi.arena + mi.hblkhd;
    h.CurrHeapUsed = mi.uordblks + mi.hblkhd;
    h.CurrHeapFree = mi.fordblks;
    maxSize = std::max<uint64_t>(maxSize, h.CurrHeapSize);
    maxUsed = std::max<uint64_t>(maxUsed, h.CurrHeapUsed);
    h.MaxHeapSize = maxSize;
    h.MaxHeapUsed = maxUsed;
    return h;
}

void SetHeapStatusSource(HeapStatusRecord (*source)()) {
    heapSource = source;
}

void TimerCheckHeapTimer() {
    auto& t = Timers;
    t.HeapStatus = ReadHeapStatus();
    if (t.HeapStatus == t.PrevHeapStatus)
        return;
    const std::pair<const char*, uint64_t HeapStatusRecord::*> lines[] = {
        {"MaxHeapSize  was: %10d diff: %6d", &HeapStatusRecord::MaxHeapSize},
        {"MaxHeapUsed  was: %10d diff: %6d", &HeapStatusRecord::MaxHeapUsed},
        {"CurrHeapSize was: %10d diff: %6d", &HeapStatusRecord::CurrHeapSize},
        {"CurrHeapUsed was: %10d diff: %6d", &HeapStatusRecord::CurrHeapUsed},
        {"CurrHeapFree was: %10d diff: %6d", &HeapStatusRecord::CurrHeapFree},
    };
    AddToEventLog("Change found in Heap properties:");
    for (const auto& [format, field] : lines) {
        const uint64_t was = t.PrevHeapStatus.*field;
        const auto diff = static_cast<int64_t>(was - t.HeapStatus.*field);
        AddToEventLog(fmt::sprintf(format, was, diff));
    }
    t.PrevHeapStatus = t.HeapStatus;
}

void CheckBoxChanged(std::string_view control) {
    static const std::pair<std::string_view, void (*)()> handlers[] = {
        {"CbxTalk", CbxTalkChange},
        {"CbxEnableDrive", CbxEnableDriveChange},
        {"CbxForceMaximumDriveWidth", CbxForceMaximumDriveWidthChange},
        {"CbxForceMinimumDriveWidth", CbxForceMinimumDriveWidthChange},
        {"CbxPlotRim_1", CbxPlotRim_1Change},
        {"CbxPlotRim_2", CbxPlotRim_2Change},
        {"CbxEnlarge", CbxEnlargeChange},
        {"CbxCalibrateHallSensors", CbxCalibrateHallSensorsChange},
        {"CbxLogRaw", CbxLogRawChange},
        {"CbxAutoZero", CbxAutoZeroChange},
        {"CbxHallOnly", CbxHallOnlyChange},
        {"CbxMemo", CbxMemoChange},
        {"CbxPersistence", CbxPersistenceChange},
    };
    for (const auto& [name, handler] : handlers)
        if (name == control)
            handler();
}

void ResetProgramState() {
    Flags = {};
    Params = {};
    ParameterFileName.clear();
    Readings = {};
    Link = LinkState{};
    Calc = {};
    Compass = {};
    LinGraph = {};
    Logging = {};
    TimeStrings = {};
    Timers = {};
}
