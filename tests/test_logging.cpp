/*
 * Checks the exact text that logging leaves in the data, event and Hall files, and what happens
 * when a file cannot be written. The fixture's console has already opened one set of files under a
 * fixed clock, so counts include that set's lines and most checks look at the last lines. Tests
 * call the logging functions directly, or let the console choose new names or run a tick, and then
 * read the files back. File names are relative, so the current folder decides where a line goes.
 */
#include "analysis/u_calc.h"
#include "app/console.h"
#include "app/flags.h"
#include "logging/u_logging.h"
#include "support/console_fixture.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// 21 characters, with the milliseconds padded by spaces to three places: 46 becomes " 46". The
// clock setting in the first test gives the same moment, and the length is part of the sizes
// expected below.
const std::string Stamp = "25-02-03_07:04:09~ 46";
const std::string Header =
    "**, Stat,   TPCenter,   TDiff, APC,    TPRim1, APR1,  TPRim2,  APR2,  ARim,  Short, "
    "Angle, T-Top, AmplX, AmplY, AnglX, AnglY, Temp, Hygro,  Baro,";

using LoggingTest = ConsoleTest;

TEST_F(LoggingTest, NewSetOpensThreeFilesWithBannerHeaderAndParameterBlock) {
    // The parameters of a console whose boxes hold their design values.
    Params = {18000, 22000, 4000, 5500, 4000, 5500, 11, 50, 600, 150, 230};
    // File names carry the time only to the minute, so this set gets the same name as the one from
    // start-up and is appended to it.
    clock.Set({2025, 2, 3, 7, 4, 9, 46});
    console.NewLogFileNames();
    EXPECT_EQ(Logging.LogFileName, "25-02-03_0704.log");
    EXPECT_EQ(view.Text(Ctl::TbxLogFileName), "25-02-03_0704");
    EXPECT_EQ(Header.size(), 145u);

    const auto data = DataLog();
    ASSERT_EQ(data.size(), 4u); // the set of FormCreate, then this one appended in the same minute
    EXPECT_EQ(data[2], Stamp + "** v 2024-08-08");
    EXPECT_EQ(data[3], Stamp + Header);

    // The block has its own order, not that of the parameters above: the drive widths 11 and 50
    // come last here, but before 600, 150 and 230 there.
    const std::vector<std::string> block = {
        "** v 2024-08-08",
        "Changed Settings",
        "TStartLookCenter:       18000",
        "TMissedCenter:          22000",
        "TStartLookRim_1:         4000",
        "TMissedRim_1:            5500",
        "TStartLookRim_2:         4000",
        "TMissedRim_2:            5500",
        "RimCoilRadius:          150",
        "SetPoint_Amplitude_mm:  230",
        "TMidDrive:                600",
        "MaxDriveWidth:           50",
        "MinDriveWidth:           11",
        "****************************************",
    };
    const auto events = EventLog();
    ASSERT_EQ(events.size(), 2 * block.size());
    // The first half of the file is the block written at start-up, so the new block begins at
    // index block.size().
    for (size_t i = 0; i < block.size(); ++i)
        EXPECT_EQ(events[block.size() + i], Stamp + ": " + block[i]);

    EXPECT_EQ(HallLog(), (std::vector<std::string>{Stamp + "** v 2024-08-08", Stamp + "** v 2024-08-08"}));
    // Two sets in the same minute still leave three files: one .log, one .event and one .hall.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator{}), 3);
}

TEST_F(LoggingTest, ChangeOfDayStartsANewSetOnTheFirstTickOfTheDay) {
    clock.Set({2025, 2, 3, 23, 59, 59, 950});
    console.TimerSendTimer(); // records the day
    // Written before midnight, this line must stay the last one in the old file; the change of day
    // may add nothing after it.
    AddToLog(Logging, "last line");
    clock.Set({2025, 2, 4, 0, 0, 0, 50});
    console.TimerSendTimer();
    EXPECT_EQ(Logging.LogFileName, "25-02-04_0000.log");
    EXPECT_EQ(ReadLines("25-02-04_0000.log").size(), 2u);
    EXPECT_TRUE(fs::exists("25-02-04_0000.event"));
    EXPECT_TRUE(fs::exists("25-02-04_0000.hall"));
    EXPECT_EQ(ReadLines("25-02-03_0704.log").back(), "25-02-03_23:59:59~950last line");
    // A second tick on the same day must not open the set again, which would append another banner
    // and header and make four lines.
    console.TimerSendTimer();
    EXPECT_EQ(ReadLines("25-02-04_0000.log").size(), 2u);
}

TEST_F(LoggingTest, LinesAreStampedAndCutTo255Characters) {
    const std::string text(300, 'x');
    AddToLog(Logging, text);
    AddToEventLog(Logging, text);
    AddToHallDataLog(Logging, "** hall");
    // The cut applies to the text and not to the whole line: 21 + 255 = 276 here, and 21 + 2 + 255
    // = 278 in the event log, where ": " follows the stamp.
    EXPECT_EQ(DataLog().back().size(), 276u);
    EXPECT_EQ(EventLog().back().size(), 278u);
    EXPECT_EQ(EventLog().back().substr(0, 23), Stamp + ": ");
    EXPECT_EQ(HallLog().back(), Stamp + "** hall");
}

void SetExampleValues(ControllerReadings& r, CalcState& Calc) {
    r.Status = 13;
    r.TPassCenter = 41234;
    r.TPassCenterDiff = 4487;
    r.APeakCenter = 187;
    r.TPassRim_1 = 40112;
    r.APeakRim_1 = 96;
    r.TPassRim_2 = 42371;
    r.APeakRim_2 = 94;
    r.AmplitudeFromRim_mm = 123;
    r.TemperatureTop = 21;
    r.TemperatureBME = 2215;
    r.HygroBME = 48;
    r.BaroBME = 10132;
    Calc.EllipseShortAxis_mm = 2.6;
    Calc.PrecessionAngle_Degrees = 57.4;
    Calc.AmplitudeX = 0.0123;
    Calc.AmplitudeY = 0.0099;
    Calc.AngleX = 0.5;
    Calc.AngleY = -1.2;
}

TEST_F(LoggingTest, DataRecordMatchesTheReferenceLineWithAndWithoutScreenshotMark) {
    SetExampleValues(Readings, Calc);
    // The record starts with " ," directly after the stamp, where the header has "**,". The
    // long-run test counts records by these two characters at position 21, so a change here
    // affects that count too.
    const std::string record =
        " ,    13,    41234,     4487,  187,    40112,   96,    42371,   94,   1230,     3,"
        "    57,    21,   123,    99,    29,   -69,  2215,    48, 10132, ";
    LogData(Logging, Readings, Readings.TPassCenterDiff, Calc, false);
    LogData(Logging, Readings, Readings.TPassCenterDiff, Calc, true);
    LogData(Logging, Readings, Readings.TPassCenterDiff, Calc, false);
    const auto lines = DataLog();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], Stamp + record);
    EXPECT_EQ(lines[lines.size() - 2], Stamp + record + "ScreenShot,");
    EXPECT_EQ(lines[lines.size() - 1], Stamp + record); // the mark goes on one record only
    EXPECT_EQ(record.size(), 146u);
}

TEST_F(LoggingTest, RoundingHalvesToEvenAndNonFiniteValuesKeepTheirField) {
    // A half goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Values too large for an
    // integer, such as 1e30, print as inf with their sign. The width of 5 is a minimum: -10000
    // takes six characters and is not cut.
    const std::pair<double, const char*> cases[] = {
        {2.5, "    2, "},    {3.5, "    4, "},      {-2.5, "   -2, "},      {-10000.0, "-10000, "},
        {NAN, "  nan, "},    {INFINITY, "  inf, "}, {-INFINITY, " -inf, "}, {1e30, "  inf, "},
        {-1e300, " -inf, "}, {57.4, "   57, "},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FormatRounded("%5d, ", value), text) << value;
}

TEST_F(LoggingTest, RawHallRecordAndMemoLine) {
    Readings.AdcHallNorth = 131;
    Readings.AdcHallSouth = 127;
    Readings.AdcHallEast = 96;
    Readings.AdcHallWest = 160;
    LogRawHallData(Logging, Readings);
    // The order is north, south, east, west, each padded to three places.
    EXPECT_EQ(HallLog().back(), Stamp + " *, 131, 127,  96, 160");

    Readings.TPassCenter = 41234;
    Readings.TPassCenterDiff = 4487;
    EXPECT_EQ(ListDataText(Readings.TPassCenter, Readings.TPassCenterDiff), " 41234  4487 ");
    EXPECT_EQ(BoolStr(true), "TRUE");
    EXPECT_EQ(BoolStr(false), "False");
}

TEST_F(LoggingTest, DiskFullFailsTheLineWithANamedErrorAndTheNextAppendWorks) {
    fs::remove(Logging.LogFileName);
    // /dev/full can be opened but refuses every write, so the error has to come from the write and
    // not from the open. The link takes effect only because the append opens the file by name.
    fs::create_symlink("/dev/full", Logging.LogFileName);
    try {
        AddToLog(Logging, "lost");
        FAIL() << "no error";
    } catch (const ConsoleError& e) {
        EXPECT_NE(std::string(e.what()).find(Logging.LogFileName), std::string::npos) << e.what();
    }
    // Removes the link and not the device. The next append then creates a new file, which is why
    // "kept" is its only line.
    fs::remove(Logging.LogFileName);
    AddToLog(Logging, "kept");
    EXPECT_EQ(DataLog(), std::vector<std::string>{Stamp + "kept"});
}

TEST_F(LoggingTest, AWorkingDirectoryThatIsGoneFailsEveryAppendUntilReplaced) {
    const fs::path gone = dir.Path() / "gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    // The process now stands in a folder that no longer exists, so no file can be created under a
    // relative name.
    fs::remove(gone);
    EXPECT_THROW(AddToEventLog(Logging, "x"), ConsoleError);
    EXPECT_THROW(console.NewLogFileNames(), ConsoleError);
    fs::current_path(dir.Path());
    console.NewLogFileNames();
    // Two lines from start-up and two from this call; the failed attempts left nothing in the data
    // log.
    EXPECT_EQ(DataLog().size(), 4u);
}

} // namespace
