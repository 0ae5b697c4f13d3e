// The console's start-up, handlers and slow timers, on the state it owns.
#include "app/console.h"

#include "app/parameters.h"
#include "logging/event_texts.h"
#include "logging/line_text.h"
#include "util/errors.h"

#include <QLocale>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fmt/printf.h>
#include <malloc.h>
#include <string_view>
#include <utility>

const char* const Title = "Logging Kestrand Pendulum ";

Console::Console(ConsoleView& view) : View(view) {}

void RunHandler(Console& console, Ctl control) {
    if (const ConsoleHandler handler = Info(control).Handler)
        (console.*handler)();
}

void Console::FormCreate(const std::string& exeDir) {
    // Number texts always use "." whatever the operator's locale; fmt never looks at it, Qt and C might.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    Logging.ExeDir = exeDir;
    View.SetCaption(std::string(Title) + VersionString);
    ParameterFileName = ParameterFilePath(Logging.ExeDir);

    // A failing step is reported, and start-up still completes every later step.
    std::vector<std::string> failures;
    auto step = [&failures](auto&& action) {
        try {
            action();
        } catch (const std::exception& e) {
            failures.emplace_back(e.what());
        }
    };
    step([this] { ReadParametersFromFile(); });
    // Without a readable file the boxes would show their design texts, which are not what goes out:
    // they show the values in force, so "Change Parameters" never stores a placeholder.
    WriteParametersToTextBoxes();
    step([this] { NewLogFileNames(); });
    View.SetText(Ctl::TbxArduinoIP, Link.ArduinoIP);
    Compass = TCompass{};
    Flags.Persistence = true;
    Flags.AutoZeroHallData = true;
    for (const std::string& message : failures)
        ReportError(message);
}

void Console::UseController(const ControllerAddress& controller) {
    Link.ArduinoIP = controller.IP;
    Link.ArduinoPort = controller.Port;
    Logging.Controller = controller.Text();
}

void Console::MemoAdd(const std::string& MemoString) {
    View.MemoAdd(Short(MemoString));
}

void Console::Compass_Init() {
    Compass.Init(&View.WindowCanvas(), CompassLeft, CompassTop, CompassSize);
}

void Console::NewLogFileNames() {
    View.SetText(Ctl::TbxLogFileName, NameNewLogFiles(Logging));
    StartLogFiles(Logging, Params);
}

Canvas& Console::LinGraphCanvas() {
    View.SetLinGraphSize(LinGraphWidth, LinGraphHeight);
    return View.LinGraphCanvas();
}

TraceVisibility Console::ShownTraces() const {
    return TraceVisibility{View.Checked(Ctl::CbxShowTdiff),     View.Checked(Ctl::CbxShowAC),
                           View.Checked(Ctl::CbxShowARim),      View.Checked(Ctl::CbxShowPrecessionAngle),
                           View.Checked(Ctl::CbxShowMinorAxis), View.Checked(Ctl::CbxShowWidthDrive)};
}

void Console::LinGraph_Refresh() {
    Canvas& c = LinGraphCanvas();
    ::LinGraph_Refresh(LinGraph, c, ShownTraces());
}

// --- control handlers ------------------------------------------------------------------------------------

void Console::CbxTalkChange() {
    Compass_Init();
    Flags.CompassIsInitialized = true;
    if (View.Checked(Ctl::CbxTalk))
        StartTalking();
    else
        StopTalking();
}

void Console::CbxEnableDriveChange() {
    if (View.Checked(Ctl::CbxEnableDrive)) {
        AddToLog(Logging, std::string(events::MarkStart) + std::string(events::DriveEnabled));
        AddToEventLog(Logging, events::DriveEnabled);
    } else {
        AddToLog(Logging, std::string(events::MarkStart) + std::string(events::DriveDisabled));
        AddToEventLog(Logging, events::DriveDisabled);
    }
}

// Unticking the other box quietly keeps the box just ticked on: at most one force is in effect.
void Console::CbxForceMaximumDriveWidthChange() {
    Flags.ForceMaximalDriveWidth = View.Checked(Ctl::CbxForceMaximumDriveWidth);
    View.SetCheckedQuiet(Ctl::CbxForceMinimumDriveWidth, false);
    Flags.ForceMinimalDriveWidth = false;
}

void Console::CbxForceMinimumDriveWidthChange() {
    Flags.ForceMinimalDriveWidth = View.Checked(Ctl::CbxForceMinimumDriveWidth);
    View.SetCheckedQuiet(Ctl::CbxForceMaximumDriveWidth, false);
    Flags.ForceMaximalDriveWidth = false;
}

void Console::CbxPlotRim_1Change() {
    Flags.PlotRim_1 = View.Checked(Ctl::CbxPlotRim_1);
}
void Console::CbxPlotRim_2Change() {
    Flags.PlotRim_2 = View.Checked(Ctl::CbxPlotRim_2);
}
void Console::CbxEnlargeChange() {
    Flags.Enlarge = View.Checked(Ctl::CbxEnlarge);
}
void Console::CbxCalibrateHallSensorsChange() {
    Flags.CalibrateHallSensors = View.Checked(Ctl::CbxCalibrateHallSensors);
}
void Console::CbxLogRawChange() {
    Flags.LogRaw = View.Checked(Ctl::CbxLogRaw);
}
void Console::CbxAutoZeroChange() {
    Flags.AutoZeroHallData = View.Checked(Ctl::CbxAutoZero);
}
void Console::CbxHallOnlyChange() {
    Flags.HallOnly = View.Checked(Ctl::CbxHallOnly);
}
void Console::CbxMemoChange() {
    Flags.ShowOnMemo = View.Checked(Ctl::CbxMemo);
}

void Console::CbxPersistenceChange() {
    Flags.Persistence = View.Checked(Ctl::CbxPersistence);
    ButtClearCompassClick();
}

void Console::ButtResetArduinoClick() {
    Flags.ResetArduino = true;
}
void Console::ButtOtherHalfClick() {
    Flags.InvertHalfSwing = true;
}
void Console::ButtClearDidResetMyselfClick() {
    Flags.ClearDidResetMyself = true;
}

void Console::ButtReSyncClick() {
    Flags.ForceResync = true;
    AddToLog(Logging, "** ForceResync");
    AddToEventLog(Logging, events::ForceResync);
}

// A line break or other control character in a comment would put a second, forged line into the log.
void Console::ButtEnterCommentClick() {
    const std::string typed = View.Text(Ctl::TbxComment);
    const std::string comment = OneLine(typed);
    if (comment != typed)
        View.SetText(Ctl::TbxComment, comment);
    AddToLog(Logging, Short("** " + comment));
    AddToEventLog(Logging, Short(comment));
}

void Console::ButtNewFileNameClick() {
    NewLogFileNames();
}

void Console::ButtSaveLinGraphClick() {
    LinGraph_SaveImageToFile(View.LinGraphCanvas(), "LinGraph " + DateTimeStamp2());
}

void Console::ButtRefreshClick() {
    LinGraph_Init(LinGraphCanvas());
    LinGraph_Refresh();
}

void Console::ButtSaveCompassClick() {
    Compass.SaveImageToFile("Compass " + DateTimeStamp3());
}

void Console::ButtClearCompassClick() {
    View.SetText(Ctl::TbxLastCleared, MyTime_HMS());
    Compass_Init();
    AddToEventLog(Logging, events::ClearCompass);
}

void Console::ButtClearMemoClick() {
    View.MemoClear();
}

// --- timers ----------------------------------------------------------------------------------------------

void Console::TimerSendTimer() {
    View.SetText(Ctl::TbxCurrentTime, MyTime_HMS());
    SendAndReceiveMessage();
}

void Console::TimerBlinkTimer() {
    Flags.Blink = !Flags.Blink;
    if (Flags.TenDaysAlert)
        View.SetColor(Ctl::LblTenDaysAlert, Flags.Blink ? clr::Red : clr::Lime);
}

void Console::TimerTenDaysTimer() {
    ++Timers.TenDaysCounter;
    if (Timers.TenDaysCounter > 864000) {
        Timers.TenDaysCounter = 0;
        Flags.TenDaysAlert = true;
    }
}

void Console::TimerSixMinutesTimer() {
    if (Flags.LogRaw)
        LogOrReport([this] { LogRawHallData(Logging, Readings); });
    ++Timers.SixMinutesCounter;
    if (Timers.SixMinutesCounter > 359) {
        Timers.SixMinutesCounter = 0;
        LinGraph_Update_FP(LinGraph, SlowSample{Calc.PrecessionAngle_Degrees, Calc.EllipseShortAxis_mm});
        LinGraph_Refresh();
    }
}

void Console::TimerScreenShotTimer() {
    auto& t = Timers;
    if (Flags.CompassIsInitialized)
        Compass.TextLowerLeft(DateTimeStamp());
    ++t.Seconds;
    if (View.Checked(Ctl::CbxAutoSaveFast) && t.Seconds % 10 == 0) {
        t.StartSequence = true;
        t.Seconds = 0;
    }
    if (t.Seconds > 59) {
        t.Seconds = 0;
        ++t.Minutes;
        if (View.Checked(Ctl::CbxAutoSave) && t.Minutes % 5 == 0) {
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

namespace {

// The peak of the memory glibc's arenas have taken from the system, which glibc keeps itself, so a
// peak between two readings is not missed. 0 where it cannot be read.
uint64_t ArenaPeak() {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out)
        return 0;
    const bool written = malloc_info(0, out) == 0;
    std::fclose(out);
    uint64_t peak = 0;
    // The last "max" is the total over all arenas.
    constexpr std::string_view key = "<system type=\"max\" size=\"";
    const std::string_view xml(text, written ? size : 0);
    if (const size_t at = xml.rfind(key); at != std::string_view::npos)
        peak = std::strtoull(text + at + key.size(), nullptr, 10);
    std::free(text);
    return peak;
}

} // namespace

// glibc's statistics: the heap is the arenas plus mmapped blocks. MaxHeapSize is the allocator's own
// arena peak plus the mmapped blocks of the moment; glibc keeps no peak of mmapped blocks nor of used
// bytes, so those parts, and MaxHeapUsed, are the largest values seen at the readings.
HeapStatusRecord Console::ReadHeapStatus() {
    if (HeapSource)
        return HeapSource();
    const struct mallinfo2 mi = mallinfo2();
    HeapStatusRecord h;
    h.CurrHeapSize = mi.arena + mi.hblkhd;
    h.CurrHeapUsed = mi.uordblks + mi.hblkhd;
    h.CurrHeapFree = mi.fordblks;
    h.MaxHeapSize =
        std::max<uint64_t>({Timers.HeapStatus.MaxHeapSize, h.CurrHeapSize, ArenaPeak() + mi.hblkhd});
    h.MaxHeapUsed = std::max<uint64_t>(Timers.HeapStatus.MaxHeapUsed, h.CurrHeapUsed);
    return h;
}

void Console::TimerCheckHeapTimer() {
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
    AddToEventLog(Logging, events::HeapChanged);
    for (const auto& [format, field] : lines) {
        const uint64_t was = t.PrevHeapStatus.*field;
        const auto diff = static_cast<int64_t>(was - t.HeapStatus.*field);
        AddToEventLog(Logging, fmt::sprintf(format, was, diff));
    }
    t.PrevHeapStatus = t.HeapStatus;
}
