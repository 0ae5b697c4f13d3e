// Faults that a round trip through the console's own code would not see: wire bytes written out from
// the layout, every status bit against every lamp, stamps against the right text, the picture
// sequence and the minute count, the heap report after a failed write, failed parameter changes, the
// parameter file beside the real executable, and a scripted report stream against records worked
// out by hand.
#include "analysis/u_calc.h"
#include "app/console.h"
#include "app/flags.h"
#include "display/u_compass.h"
#include "display/u_lingraph.h"
#include "logging/u_logging.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/sim_process.h"

#include <QImage>
#include <filesystem>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using GuardsTest = ConsoleTest;

// The default parameters with Enable Drive and the store request that Talk On makes, byte by byte.
const Bytes TalkOnCommand{
    0x00, 0x48,                   // command: EnableDrive 0x0800 | StoreInEEPROM 0x4000
    0x50, 0x46,                   // TStartLookForCenter 18000
    0xF0, 0x55,                   // TMissedCenter 22000
    0xA0, 0x0F,                   // TStartLookForRim_1 4000
    0x7C, 0x15,                   // TMissedRim_1 5500
    0x98, 0x3A,                   // TStartLookForRim_2 15000
    0x68, 0x42,                   // TMissedRim_2 17000
    0x96, 0x00,                   // RimCoilRadius_mm 150
    0xE6, 0x00,                   // SetPoint_Amplitude_mm 230
    0x8A, 0x02,                   // TMidDrive 650
    0xB4,                         // TMaxDriveWidth 180
    0x05,                         // TMinDriveWidth 5
    0,    0,    0, 0, 0, 0, 0, 0, // reserved
};

// A report whose every field has a value of its own.
const Bytes HandReport{
    40,         // length
    0x02, 0x01, // FirmwareVersionNumber 258
    0x08, 0x20, // Status: HaveSync, DidResyncMyself
    0x34, 0x12, // TPassCenter 4660
    0x45, 0x23, // TPassRim_1 9029
    0x56, 0x34, // TPassRim_2 13398
    0xE6, 0x00, // AmplitudeFromRim_mm 230
    0x11,       // AdcCenter 17
    0x12,       // APeakCenter 18
    0x13,       // AdcRim 19
    0x14,       // APeakRim_1 20
    0x15,       // APeakRim_2 21
    0x64,       // AdcHallNorth 100
    0x65,       // AdcHallSouth 101
    0x66,       // AdcHallEast 102
    0x67,       // AdcHallWest 103
    0x16,       // AdcV24Raw 22
    0x39, 0x30, // BatteryVoltage_mV 12345
    0xF4, 0x01, // BatteryCurrent_mA 500
    0x17,       // TemperatureTop 23
    0x67, 0x45, // PositionCounter 17767
    0xF6, 0xFF, // TemperatureBME -10
    0x37, 0x00, // HygroBME 55
    0x94, 0x27, // BaroBME 10132
    0,    0,    0, 0, 0,
};

Report HandReportFields() {
    Report r;
    r.FirmwareVersionNumber = 258;
    r.Status = 0x2008;
    r.TPassCenter = 4660;
    r.TPassRim_1 = 9029;
    r.TPassRim_2 = 13398;
    r.AmplitudeFromRim_mm = 230;
    r.AdcCenter = 17;
    r.APeakCenter = 18;
    r.AdcRim = 19;
    r.APeakRim_1 = 20;
    r.APeakRim_2 = 21;
    r.AdcHallNorth = 100;
    r.AdcHallSouth = 101;
    r.AdcHallEast = 102;
    r.AdcHallWest = 103;
    r.AdcV24Raw = 22;
    r.BatteryVoltage_mV = 12345;
    r.BatteryCurrent_mA = 500;
    r.TemperatureTop = 23;
    r.PositionCounter = 17767;
    r.TemperatureBME = -10;
    r.HygroBME = 55;
    r.BaroBME = 10132;
    return r;
}

TEST_F(GuardsTest, WireBytesMatchTheLayoutWrittenOutByHand) {
    LoopbackPeer controller;
    Link.ArduinoIP = "127.0.0.1";
    Link.ArduinoPort = controller.Port();
    view.SetChecked(Ctl::CbxTalk, true);
    console.TimerSendTimer();
    EXPECT_EQ(controller.Receive(), TalkOnCommand);

    controller.Reply(HandReport);
    console.TimerSendTimer();
    EXPECT_TRUE(controller.Receive().has_value());
    EXPECT_EQ(view.Text(Ctl::TbxFirmwareVersion), "   258");
    EXPECT_EQ(view.Text(Ctl::TbxTPassCenter), " 4660");
    EXPECT_EQ(view.Text(Ctl::TbxTPassRim_1), " 9029");
    EXPECT_EQ(view.Text(Ctl::TbxTPassRim_2), "13398");
    EXPECT_EQ(view.Text(Ctl::TbxPeakRim_1), " 20");
    EXPECT_EQ(view.Text(Ctl::TbxPeakRim_2), " 21");
    EXPECT_EQ(view.Text(Ctl::TbxNorth), "100");
    EXPECT_EQ(view.Text(Ctl::TbxWest), "103");
    EXPECT_EQ(view.Text(Ctl::TbxBaroBME), "  1013.2");
    EXPECT_EQ(view.Color(Ctl::LblStatusDidReSyncMySelf), clr::Red);

    // Both directions of the codec against the same bytes.
    EXPECT_EQ(DecodeReport(HandReport.data()), HandReportFields());
    const ReportDatagram encoded = EncodeReport(HandReportFields());
    EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), HandReport);
    CommandDatagram command{};
    std::copy(TalkOnCommand.begin(), TalkOnCommand.end(), command.begin());
    EXPECT_EQ(DecodeCommand(command).Parameters, PendulumParameters{});
    EXPECT_EQ(DecodeCommand(command).Command, 0x4800);
}

// Each status bit alone: the lamps it lights, and no other.
TEST_F(GuardsTest, EachStatusBitLightsItsOwnLampOnly) {
    const Ctl lamps[] = {
        Ctl::LblStatusCenterSeen,     Ctl::LblStatusCenterMissed,    Ctl::LblStatusHalfSwing,
        Ctl::LblStatusHaveSync,       Ctl::LblStatusSeenRim_1,       Ctl::LblStatusMissedRim_1,
        Ctl::LblStatusSeenRim_2,      Ctl::LblStatusMissedRim_2,     Ctl::LblStatusMinDriveLevel,
        Ctl::LblStatusMaxDriveLevel,  Ctl::LblStatusBit10,           Ctl::LblStatusBit11,
        Ctl::LblStatusDidResetMyself, Ctl::LblStatusDidReSyncMySelf, Ctl::LblStatusBit14,
        Ctl::LblStatusGeneralError};
    // Bits 10, 11 and 14 are not in use: their lamps never light.
    const std::optional<Ctl> lit[16] = {Ctl::LblStatusCenterSeen,
                                        Ctl::LblStatusCenterMissed,
                                        Ctl::LblStatusHalfSwing,
                                        Ctl::LblStatusHaveSync,
                                        Ctl::LblStatusSeenRim_1,
                                        Ctl::LblStatusMissedRim_1,
                                        Ctl::LblStatusSeenRim_2,
                                        Ctl::LblStatusMissedRim_2,
                                        Ctl::LblStatusMinDriveLevel,
                                        Ctl::LblStatusMaxDriveLevel,
                                        std::nullopt,
                                        std::nullopt,
                                        Ctl::LblStatusDidResetMyself,
                                        Ctl::LblStatusDidReSyncMySelf,
                                        std::nullopt,
                                        Ctl::LblStatusGeneralError};
    for (int bit = 0; bit < 16; ++bit) {
        SCOPED_TRACE(testing::Message() << "status bit " << bit);
        TextView fresh;
        Console c(fresh);
        c.FormCreate(dir.Path().string() + "/");
        Report r;
        r.Status = static_cast<uint16_t>(1u << bit);
        r.AdcHallNorth = r.AdcHallSouth = r.AdcHallEast = r.AdcHallWest = 100;
        const ReportDatagram d = EncodeReport(r);
        std::copy(d.begin(), d.end(), c.Link.InMessage.begin());
        c.ProcessInMessage();
        for (const Ctl lamp : lamps)
            EXPECT_EQ(fresh.Color(lamp), lit[bit] == lamp ? clr::Red : clr::Lime) << lamp;
    }
}

// The stamps against the right text drawn where it belongs: the date and time to the millisecond.
TEST_F(GuardsTest, StampsOnTheCompassAndTheTimeDisplayAreTheDateAndTimeToTheMillisecond) {
    const std::string stamp = "25-02-03_07:04:09~ 46";
    view.SetChecked(Ctl::CbxTalk, true);
    view.SetChecked(Ctl::CbxTalk, false);
    TextView expectedView;
    Console expected(expectedView);
    expected.FormCreate(dir.Path().string() + "/");
    expected.Compass_Init();
    expected.Compass.TextLowerLeft(stamp);
    console.TimerScreenShotTimer();
    EXPECT_EQ(view.WindowCanvas().Image(), expectedView.WindowCanvas().Image());

    // The time display's background, its grid and the stamp, drawn here from the layout.
    Canvas drawn(LinGraphWidth, LinGraphHeight, clr::SkyBlue);
    LinGraph_Init(drawn);
    Canvas reference(LinGraphWidth, LinGraphHeight, clr::SkyBlue);
    reference.BrushColor = clr::Black;
    reference.PenColor = clr::White;
    reference.Rectangle(0, 0, LinGraphWidth, LinGraphHeight);
    for (int i = 0; i <= 10; ++i)
        reference.Line(5 + 50 * i, 5, 5 + 50 * i, 325);
    for (int i = 0; i <= 8; ++i)
        reference.Line(5, 325 - 40 * i, 505, 325 - 40 * i);
    reference.FontColor = clr::White;
    reference.FontSize = 10;
    reference.TextOut(2, 2, stamp);
    EXPECT_EQ(drawn.Image(), reference.Image());
}

int PictureCount() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("."))
        n += e.path().extension() == ".PNG";
    return n;
}

// A started sequence runs to its picture even when both boxes are unticked meanwhile; "Fast" keeps
// the minute count still.
TEST_F(GuardsTest, PictureSequenceRunsToItsEndAndFastKeepsTheMinutesStill) {
    view.SetChecked(Ctl::CbxAutoSaveFast, true);
    for (int second = 1; second <= 12; ++second) {
        console.TimerScreenShotTimer();
        clock.Advance(1000);
    }
    ASSERT_TRUE(Timers.StartSequence);
    view.SetChecked(Ctl::CbxAutoSaveFast, false);
    for (int second = 3; second <= 8; ++second) {
        console.TimerScreenShotTimer();
        clock.Advance(1000);
    }
    EXPECT_EQ(PictureCount(), 1);
    EXPECT_FALSE(Timers.StartSequence);

    view.SetChecked(Ctl::CbxAutoSaveFast, true);
    for (int second = 1; second <= 600; ++second)
        console.TimerScreenShotTimer();
    EXPECT_EQ(Timers.Minutes, 0);
}

// A heap report that could not be written is made again at the next check, against the same figures.
TEST_F(GuardsTest, AHeapReportThatCouldNotBeWrittenIsMadeAgain) {
    static HeapStatusRecord heap;
    heap = {4096, 3000, 2048, 1500, 548};
    console.HeapSource = [] { return heap; };
    const fs::path events = Logging.EventLogFileName;
    const auto before = EventLog();
    fs::rename(events, "kept.event");
    fs::create_symlink("/dev/full", events);
    EXPECT_THROW(console.TimerCheckHeapTimer(), ConsoleError);
    fs::remove(events);
    fs::rename("kept.event", events);

    console.TimerCheckHeapTimer();
    const auto after = EventLog();
    const std::vector<std::string> report{
        ": Change found in Heap properties:",          ": MaxHeapSize  was:          0 diff:  -4096",
        ": MaxHeapUsed  was:          0 diff:  -3000", ": CurrHeapSize was:          0 diff:  -2048",
        ": CurrHeapUsed was:          0 diff:  -1500", ": CurrHeapFree was:          0 diff:   -548"};
    ASSERT_EQ(after.size(), before.size() + report.size());
    for (size_t i = 0; i < report.size(); ++i)
        EXPECT_EQ(after[before.size() + i].substr(21), report[i]);
}

// A change that fails leaves both logs as they were and asks the controller to store nothing.
TEST_F(GuardsTest, AFailedParameterChangeLogsNothingAndRequestsNoStore) {
    struct Case {
        const char* what;
        const char* box; // text of the drive position box
        const char* file;
    } const cases[] = {{"input error", "70000", "Parameters.txt"},
                       {"unwritable file", "600", "no such folder/Parameters.txt"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        console.WriteParametersToTextBoxes();
        view.SetText(Ctl::TbxTDrivePosition, k.box);
        console.ParameterFileName = (dir.Path() / k.file).string();
        const size_t data = DataLog().size();
        const size_t events = EventLog().size();
        EXPECT_THROW(console.ButtChangeParametersClick(), ConsoleError);
        EXPECT_EQ(DataLog().size(), data);
        EXPECT_EQ(EventLog().size(), events);
        EXPECT_FALSE(Flags.StoreInEEPROM);
    }
}

// A console that the machine starts after a power cut, with nobody at the desk: --talk ticks "Talk" as
// the operator would, the event log says so, and data records from the simulator's reports follow.
TEST(GuardsStartUp, TalkOnTheCommandLineLogsRecordsWithNobodyClicking) {
    TempWorkDir dir;
    SimProcess sim({"--lockstep", "--seed", "3"});
    ChildProcess console(PENDULUM_CONSOLE_PATH, {"--talk", "--controller", "127.0.0.1:" + sim.Port()},
                         {"QT_QPA_PLATFORM=offscreen", "PENDULUM_NO_DIALOG=1", "LC_ALL=C.UTF-8"});
    std::vector<std::string> data, events;
    auto records = [&] {
        return std::count_if(data.begin(), data.end(),
                             [](const std::string& l) { return l.find("**") == std::string::npos; });
    };
    for (int i = 0; i < 3000 && records() < 1 && console.Running(); ++i) {
        for (const auto& e : fs::directory_iterator(".")) {
            if (e.path().extension() == ".log")
                data = ReadLines(e.path());
            if (e.path().extension() == ".event")
                events = ReadLines(e.path());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    console.Stop();
    EXPECT_GE(records(), 1) << "data log:\n" << fmt::format("{}", fmt::join(data, "\n"));
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& l) {
        return l.ends_with(": Talk On");
    })) << fmt::format("{}", fmt::join(events, "\n"));
}

// The real console, started from another folder: it takes its parameters from beside its executable
// (not from the working folder), and its first event log lists them.
TEST(GuardsStartUp, ParametersComeFromBesideTheExecutableIntoTheFirstEventLog) {
    TempWorkDir dir;
    fs::create_directory("bin");
    fs::create_directory("work");
    fs::copy_file(PENDULUM_CONSOLE_PATH, "bin/pendulum-console");
    std::ofstream("bin/Parameters.txt") << "11001\n12002\n3003\n4004\n5005\n6006\n7\n208\n909\n110\n211\n";
    std::ofstream("work/Parameters.txt") << "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";

    const std::string exe = (dir.Path() / "bin/pendulum-console").string();
    fs::current_path("work");
    ChildProcess console(exe, {}, {"QT_QPA_PLATFORM=offscreen", "PENDULUM_NO_DIALOG=1", "LC_ALL=C.UTF-8"});
    // The parameter block ends the first event log's start; wait for it (or for the console to end).
    std::vector<std::string> events;
    for (int i = 0; i < 3000; ++i) {
        for (const auto& e : fs::directory_iterator("."))
            if (e.path().extension() == ".event")
                events = ReadLines(e.path());
        if (!events.empty() && events.back().ends_with("****************************************"))
            break;
        if (!console.Running())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    console.Stop();
    ASSERT_EQ(events.size(), 14u);
    const char* const block[] = {"Changed Settings",
                                 "TStartLookCenter:       11001",
                                 "TMissedCenter:          12002",
                                 "TStartLookRim_1:         3003",
                                 "TMissedRim_1:            4004",
                                 "TStartLookRim_2:         5005",
                                 "TMissedRim_2:            6006",
                                 "RimCoilRadius:          110",
                                 "SetPoint_Amplitude_mm:  211",
                                 "TMidDrive:                909",
                                 "MaxDriveWidth:          208",
                                 "MinDriveWidth:            7"};
    for (size_t i = 0; i < std::size(block); ++i)
        EXPECT_TRUE(events[i + 1].ends_with(std::string(": ") + block[i])) << events[i + 1];
}

// A scripted evening over loopback UDP: a swing whose plane turns 20 degrees a period, a Hall zero
// offset east with Auto Zero on, missed passes, a "Hall Only" stretch with passes and misses in it, and
// the zero-average factor raised from 0.1 to 0.5 for the last three periods. The expected records were
// worked out apart from the console's code, from the analysis as described, and not taken from a run.
TEST_F(GuardsTest, ScriptedReportStreamGivesTheRecordsWorkedOutByHand) {
    struct Row {
        uint16_t status;
        uint8_t n, s, e, w;
        uint16_t counter, tPassCenter;
        bool hallOnly;
        const char* factor;
    };
    // Status 0x05: centre pass seen in the analysed half (0x01 | 0x04); 0x02, 0x20, 0x80: centre, rim 1,
    // rim 2 missed; 0x10: rim 1 seen.
    // clang-format off
    const Row rows[] = {
    //  status   N    S    E    W  counter TPass  HallOnly factor
        {0x00, 100, 100, 100, 100, 30000,    0, false, "0.1"},
        {0x05, 100, 100, 106,  94,     0, 4000, false, "0.1"},
        {0x04, 125,  75, 104,  96,  6000, 4000, false, "0.1"},
        {0x04, 120,  80, 104,  96,  9000, 4000, false, "0.1"},
        {0x00,  75, 125, 104,  96, 21000, 4000, false, "0.1"},
        {0x05,  99, 101, 107,  93,     0, 4012, false, "0.1"},
        {0x04, 123,  77, 113,  87,  6000, 4012, false, "0.1"},
        {0x04, 119,  81, 111,  89,  9000, 4012, false, "0.1"},
        {0x00,  77, 123,  95, 105, 21000, 4012, false, "0.1"},
        {0x05,  97, 103, 107,  93,     0, 3995, false, "0.1"},
        {0x14, 119,  81, 120,  80,  6000, 3995, false, "0.1"},
        {0x04, 115,  85, 117,  83,  9000, 3995, false, "0.1"},
        {0x00,  81, 119,  88, 112, 21000, 3995, false, "0.1"},
        {0x05,  98, 102, 105,  95,     0, 4030, false, "0.1"},
        {0x24, 113,  87, 126,  74,  6000, 4030, false, "0.1"},
        {0x04, 110,  90, 121,  79,  9000, 4030, false, "0.1"},
        {0x02,  87, 113,  82, 118, 21000, 4030, false, "0.1"},
        {0x05,  97, 103, 105,  95,     0, 4001, true,  "0.1"},
        {0x24, 104,  96, 129,  71,  6000, 4001, true,  "0.1"},
        {0x04, 103,  97, 124,  76,  9000, 4001, true,  "0.1"},
        {0x02,  96, 104,  79, 121, 21000, 4001, true,  "0.1"},
        {0x05,  96, 104, 103,  97,     0, 4020, true,  "0.1"},
        {0x04,  96, 104, 129,  71,  6000, 4020, true,  "0.1"},
        {0x84,  97, 103, 124,  76,  9000, 4020, true,  "0.1"},
        {0x02, 104,  96,  79, 121, 21000, 4020, false, "0.1"},
        {0x05,  98, 102, 103,  97,     0, 4008, false, "0.1"},
        {0x04,  88, 112, 126,  74,  6000, 4008, false, "0.1"},
        {0x04,  90, 110, 121,  79,  9000, 4008, false, "0.1"},
        {0x00, 112,  88,  82, 118, 21000, 4008, false, "0.1"},
        {0x05,  98, 102, 102,  98,     0, 3990, false, "0.5"},
        {0x04,  81, 119, 120,  80,  6000, 3990, false, "0.5"},
        {0x04,  85, 115, 117,  83,  9000, 3990, false, "0.5"},
        {0x00, 119,  81,  88, 112, 21000, 3990, false, "0.5"},
        {0x05,  99, 101, 100, 100,     0, 4015, false, "0.5"},
        {0x04,  77, 123, 113,  87,  6000, 4015, false, "0.5"},
        {0x04,  81, 119, 111,  89,  9000, 4015, false, "0.5"},
        {0x00, 123,  77,  95, 105, 21000, 4015, false, "0.5"},
        {0x05, 100, 100, 102,  98,     0, 4004, false, "0.5"},
        {0x04,  75, 125, 104,  96,  6000, 4004, false, "0.5"},
        {0x04,  80, 120, 104,  96,  9000, 4004, false, "0.5"},
        {0x00, 125,  75, 104,  96, 21000, 4004, false, "0.5"},
    };
    // TDiff is the difference of the pass before; "Hall Only" passes are neither recorded nor counted.
    const std::vector<std::string> records{
        " ,     5,     4000,        0,    0,        0,    0,        0,    0,      0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0, ",
        " ,     5,     4012,     4000,    0,        0,    0,        0,    0,      0,    11,    79,     0,   211,  1309,   -81,   -21,     0,     0,     0, ",
        " ,     5,     3995,       12,    0,        0,    0,        0,    0,      0,    16,    69,     0,   582,   921,  -116,   -76,     0,     0,     0, ",
        " ,     5,     4030,      -17,    0,        0,    0,        0,    0,      0,    17,    59,     0,   794,   748,  -101,   -68,     0,     0,     0, ",
        " ,     5,     4008,       35,    0,        0,    0,        0,    0,      0,    16,    49,     0,  1032,   246,   -81,    56,     0,     0,     0, ",
        " ,     5,     3990,      -22,    0,        0,    0,        0,    0,      0,    15,    31,     0,   878,   516,   -79,    89,     0,     0,     0, ",
        " ,     5,     4015,      -18,    0,        0,    0,        0,    0,      0,    10,    14,     0,   649,   760,   -74,    96,     0,     0,     0, ",
        " ,     5,     4004,       25,    0,        0,    0,        0,    0,      0,     5,    -2,     0,   382,   868,   -46,   109,     0,     0,     0, ",
    };
    // clang-format on
    LoopbackPeer controller;
    Link.ArduinoIP = "127.0.0.1";
    Link.ArduinoPort = controller.Port();
    view.SetChecked(Ctl::CbxTalk, true);
    console.TimerSendTimer();
    ASSERT_TRUE(controller.Receive().has_value());
    const size_t events = EventLog().size();
    for (const Row& k : rows) {
        if (view.Checked(Ctl::CbxHallOnly) != k.hallOnly)
            view.SetChecked(Ctl::CbxHallOnly, k.hallOnly);
        view.SetText(Ctl::TbxHallZeroAverageFactor, k.factor);
        Report r;
        r.Status = k.status;
        r.AdcHallNorth = k.n;
        r.AdcHallSouth = k.s;
        r.AdcHallEast = k.e;
        r.AdcHallWest = k.w;
        r.PositionCounter = k.counter;
        r.TPassCenter = k.tPassCenter;
        const ReportDatagram d = EncodeReport(r);
        controller.Reply(Bytes(d.begin(), d.end()));
        console.TimerSendTimer();
        ASSERT_TRUE(controller.Receive().has_value());
    }
    EXPECT_EQ(static_cast<size_t>(Link.InCount), std::size(rows));
    std::vector<std::string> written;
    for (const std::string& line : DataLog())
        if (line.compare(21, 2, " ,") == 0)
            written.push_back(line.substr(21));
    EXPECT_EQ(written, records);
    std::vector<std::string> missed;
    const auto all = EventLog();
    for (size_t i = events; i < all.size(); ++i)
        missed.push_back(all[i].substr(23));
    EXPECT_EQ(missed, (std::vector<std::string>{"Missed Rim_1", "Center Pass Missed", "Center Pass Missed"}));
    EXPECT_TRUE(errors.Messages.empty());
}

} // namespace
