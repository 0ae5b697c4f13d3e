/*
 * Drives the console through its boxes, its parameter file and a restart, and checks that eleven
 * numbers agree between the view, Params, the file, the logs and the command sent out. A restart
 * is played by a second Console with its own TextView on the same folder, so the file is what
 * carries the values over. The two ways in differ on bad input: boxes are taken one by one, so
 * those before a wrong one stick, while a file is taken whole or not at all. Text that is no
 * number counts as 0 in a box but is an error in the file.
 */
#include "app/console.h"
#include "app/flags.h"
#include "logging/u_logging.h"
#include "support/console_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fmt/printf.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const Ctl Boxes[] = {Ctl::TbxTStartLookForCenter, Ctl::TbxTMissedCenter,        Ctl::TbxTStartLookForRim_1,
                     Ctl::TbxTMissedRim_1,        Ctl::TbxTStartLookForRim_2,   Ctl::TbxTMissedRim_2,
                     Ctl::TbxTMinDriveWidth,      Ctl::TbxMaxDriveWidth,        Ctl::TbxTDrivePosition,
                     Ctl::TbxRimCoilRadius_mm,    Ctl::TbxSetPoint_Amplitude_mm};

class ParametersTest : public ConsoleTest {
protected:
    // Binary mode keeps the bytes as given, NULs and line ends included. The temporary stream
    // closes at the end of the statement, so the text is on disk before the console reads it.
    void WriteFile(const std::string& text) { std::ofstream(ParameterFileName, std::ios::binary) << text; }
    // A reference, not a copy: assigning to it changes the path that the console itself uses.
    std::string& ParameterFileName = console.ParameterFileName;
};

TEST_F(ParametersTest, DefaultsFillTheBoxesAndTheFile) {
    console.ButtSetDefaultParametersClick();
    // The boxes pad to a fixed width, five characters for the times and the drive position, four
    // for the drive widths and the millimetres. The file holds the same numbers without padding.
    const char* const texts[] = {"18000", "22000", " 4000", " 5500", "15000", "17000",
                                 "   5",  " 180",  "  650", " 150",  " 230"};
    for (size_t i = 0; i < 11; ++i)
        EXPECT_EQ(view.Text(Boxes[i]), texts[i]) << Boxes[i];
    EXPECT_EQ(ReadAll(ParameterFileName), "18000\n22000\n4000\n5500\n15000\n17000\n5\n180\n650\n150\n230\n");
    // Setting the defaults writes the file but does not ask for a store in the EEPROM; that
    // request comes with "Change Parameters".
    EXPECT_FALSE(Flags.StoreInEEPROM);
}

TEST_F(ParametersTest, ChangeParametersStoresRequestsLogsAndSurvivesARestart) {
    for (const Ctl box : Boxes)
        view.SetText(box, "  7");
    // One blank more than the box's own format gives: leading blanks do not spoil a number, and
    // the restart below shows it in five characters again.
    view.SetText(Ctl::TbxTDrivePosition, "   600");
    console.ButtChangeParametersClick();
    EXPECT_EQ(Params.TMidDrive, 600);
    EXPECT_EQ(Params.TMinDriveWidth, 7);
    EXPECT_TRUE(Flags.StoreInEEPROM);
    EXPECT_TRUE(DataLog().back().ends_with("** Changed Parameters"));
    const auto events = EventLog();
    // Counted from the end, as start-up may have logged before. TMidDrive is the ninth value, so
    // it stands nine lines below the heading: 13 - 9 = 4 from the end.
    EXPECT_TRUE(events[events.size() - 13].ends_with(": Changed Settings"));
    EXPECT_TRUE(events[events.size() - 4].ends_with(": TMidDrive:                600"));

    // A restart reads the file back into the boxes in their formats.
    TextView fresh;
    Console restarted(fresh);
    restarted.FormCreate(dir.Path().string() + "/");
    EXPECT_EQ(fresh.Text(Ctl::TbxTDrivePosition), "  600");
    EXPECT_EQ(fresh.Text(Ctl::TbxTMinDriveWidth), "   7");
    EXPECT_EQ(restarted.Params.TStartLookForCenter, 7);
    EXPECT_TRUE(errors.Messages.empty());
}

TEST_F(ParametersTest, WithoutAFileTheBoxesShowWhatTheFirstCommandCarries) {
    ASSERT_FALSE(fs::exists(ParameterFileName));
    LoopbackPeer peer;
    Link.ArduinoIP = "127.0.0.1";
    Link.ArduinoPort = peer.Port();
    view.SetChecked(Ctl::CbxTalk, true);
    console.TimerSendTimer();
    const auto bytes = peer.Receive();
    // The size must be checked before the copy below, which writes into a datagram of fixed size.
    ASSERT_TRUE(bytes && bytes->size() == OutMessageSize);
    CommandDatagram datagram{};
    std::copy(bytes->begin(), bytes->end(), datagram.begin());
    const DecodedCommand first = DecodeCommand(datagram);
    ASSERT_TRUE(first.Command & cmd::StoreInEEPROM);
    const PendulumParameters& sent = first.Parameters;
    // The expected texts are made from the datagram itself rather than from fixed numbers, so the
    // test compares what is shown with what is sent, whatever the defaults are.
    const std::pair<Ctl, std::string> shown[] = {
        {Ctl::TbxTStartLookForCenter, fmt::sprintf("%5d", sent.TStartLookForCenter)},
        {Ctl::TbxTMissedCenter, fmt::sprintf("%5d", sent.TMissedCenter)},
        {Ctl::TbxTStartLookForRim_1, fmt::sprintf("%5d", sent.TStartLookForRim_1)},
        {Ctl::TbxTMissedRim_1, fmt::sprintf("%5d", sent.TMissedRim_1)},
        {Ctl::TbxTStartLookForRim_2, fmt::sprintf("%5d", sent.TStartLookForRim_2)},
        {Ctl::TbxTMissedRim_2, fmt::sprintf("%5d", sent.TMissedRim_2)},
        {Ctl::TbxTMinDriveWidth, fmt::sprintf("%4d", sent.TMinDriveWidth)},
        {Ctl::TbxMaxDriveWidth, fmt::sprintf("%4d", sent.TMaxDriveWidth)},
        {Ctl::TbxTDrivePosition, fmt::sprintf("%5d", sent.TMidDrive)},
        {Ctl::TbxRimCoilRadius_mm, fmt::sprintf("%4d", sent.RimCoilRadius_mm)},
        {Ctl::TbxSetPoint_Amplitude_mm, fmt::sprintf("%4d", sent.SetPoint_Amplitude_mm)},
    };
    for (const auto& [box, text] : shown)
        EXPECT_EQ(view.Text(box), text) << box;

    // Changing only the set-point stores it and, for the rest, what was already going out.
    view.SetText(Ctl::TbxSetPoint_Amplitude_mm, " 240");
    console.ButtChangeParametersClick();
    // Starting from the sent values shows that reading the ten untouched boxes back changes none
    // of them.
    PendulumParameters expected = sent;
    expected.SetPoint_Amplitude_mm = 240;
    EXPECT_EQ(Params, expected);
    EXPECT_TRUE(errors.Messages.empty());
}

TEST_F(ParametersTest, OutOfRangeBoxIsAnInputErrorThatKeepsTheFile) {
    console.ButtSetDefaultParametersClick();
    const std::string before = ReadAll(ParameterFileName);
    const std::tuple<Ctl, const char*> cases[] = {
        {Ctl::TbxTStartLookForRim_1, "70000"}, {Ctl::TbxMaxDriveWidth, "300"}, {Ctl::TbxTMissedCenter, "-1"}};
    for (const auto& [box, text] : cases) {
        // Restores Params as well as the file, since the case before left some of its 11s in
        // Params.
        console.ButtSetDefaultParametersClick();
        for (const Ctl b : Boxes)
            view.SetText(b, "11");
        view.SetText(box, text);
        Flags.StoreInEEPROM = false;
        EXPECT_THROW(console.ButtChangeParametersClick(), ConsoleError) << box;
        EXPECT_EQ(ReadAll(ParameterFileName), before);
        EXPECT_FALSE(Flags.StoreInEEPROM);
        // Boxes before the wrong one took effect, the rest kept their values.
        EXPECT_EQ(Params.TStartLookForCenter, 11);
        // TMidDrive is the ninth box and the wrong ones are the third, eighth and second, so in
        // each case it is not reached and keeps its default. The first box comes before all three
        // and has already become 11.
        EXPECT_EQ(Params.TMidDrive, 650);
    }
}

TEST_F(ParametersTest, BadTextReadsAsZeroWithoutReport) {
    for (const Ctl b : Boxes)
        view.SetText(b, "100");
    // Trailing characters spoil the whole number: "12a" is 0 and not 12, and even the blank after
    // "150 " makes it 0, though blanks in front are accepted.
    view.SetText(Ctl::TbxTMissedRim_2, "12a");
    view.SetText(Ctl::TbxTDrivePosition, "");
    view.SetText(Ctl::TbxRimCoilRadius_mm, "150 ");
    console.ButtChangeParametersClick();
    EXPECT_EQ(Params.TMissedRim_2, 0);
    EXPECT_EQ(Params.RimCoilRadius_mm, 0);
    EXPECT_EQ(Params.TMidDrive, 0);
    EXPECT_TRUE(errors.Messages.empty());
}

TEST_F(ParametersTest, FileWithBlankLinesAndTrailingTextReadsAsClean) {
    // Blank lines do not count as values, and whatever follows a number after a blank or a tab is
    // ignored.
    WriteFile("\n1\n\n2 first\n3\n4\n5\t x\n6\n7\n8\n9\n10\n11\n");
    console.ReadParametersFromFile();
    EXPECT_EQ(Params, (PendulumParameters{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(view.Text(Ctl::TbxTStartLookForCenter), "    1");
}

TEST_F(ParametersTest, LeadingZerosAreReadByValueAndALongFileIsReadWhole) {
    // Eleven values behind 70 000 bytes of blank lines: nothing may be cut at a buffer size.
    WriteFile("000000000000018000\n" + std::string(70000, '\n') + "2\n3\n4\n5\n6\n7\n8\n9\n10\n0011\n");
    console.ReadParametersFromFile();
    EXPECT_EQ(Params, (PendulumParameters{18000, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(ParametersTest, DamagedFileTakesNothingAndNamesTheLine) {
    const std::pair<std::string, const char*> cases[] = {
        {"1\n2\n3\n", "ends before"},
        {"1\n2\nabc\n4\n5\n6\n7\n8\n9\n10\n11\n", "line 3"},
        {"1\n2\n3\n4\n5\n6\n256\n8\n9\n10\n11\n", "line 7"},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n99999999999999999999\n", "line 11"},
        {"1\n2\n3\n4\n5\n6\n0000256\n8\n9\n10\n11\n", "line 7"},
        // A NUL inside a number is no blank between two: "22\0 00" is no 22.
        {std::string("1\n22\0 00\n3\n4\n5\n6\n7\n8\n9\n10\n11\n", 29), "line 2"},
        {std::string("1\n2\n\0"
                     "3\n4\n5\n6\n7\n8\n9\n10\n11\n",
                     25),
         "line 3"},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n" + std::string(2 * 1024 * 1024, ' '), "longer than"},
    };
    for (const auto& [text, expected] : cases) {
        Params = {};
        WriteFile(text);
        try {
            console.ReadParametersFromFile();
            ADD_FAILURE() << "no error for " << text;
        } catch (const ConsoleError& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
        // Also holds where good lines came before the bad one: the values are not stored as they
        // are read.
        EXPECT_EQ(Params, PendulumParameters{});
    }
}

TEST_F(ParametersTest, StartUpWithADamagedFileReportsItAndCompletesEveryStep) {
    WriteFile("1\nx\n");
    TextView fresh;
    Console restarted(fresh);
    restarted.FormCreate(dir.Path().string() + "/");
    // Start-up reports the error instead of throwing it. The assertion stops the test here if
    // there is no message, before the first one is read.
    ASSERT_EQ(errors.Messages.size(), 1u);
    EXPECT_NE(errors.Messages[0].find("line 2"), std::string::npos);
    EXPECT_TRUE(restarted.Flags.Persistence);
    EXPECT_TRUE(restarted.Flags.AutoZeroHallData);
    EXPECT_EQ(fresh.Text(Ctl::TbxArduinoIP), "127.0.0.1");
    EXPECT_TRUE(fs::exists(restarted.Logging.LogFileName));
    // The good 1 on the first line is not kept either.
    EXPECT_EQ(restarted.Params, PendulumParameters{});
}

TEST_F(ParametersTest, UnreadableParameterFileIsAClearErrorAndTakesNothing) {
    fs::create_directory(ParameterFileName); // a folder where the file should be
    Params = {};
    try {
        console.ReadParametersFromFile();
        FAIL();
    } catch (const ConsoleError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot read parameter file"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Params, PendulumParameters{});
    // The folder is empty, so a plain remove is enough to make room for the file.
    fs::remove(ParameterFileName);
    console.ButtSetDefaultParametersClick(); // works once the cause is gone
    EXPECT_TRUE(fs::is_regular_file(ParameterFileName));
}

TEST_F(ParametersTest, AParameterFileThatIsNotARegularFileIsRefusedAtOnce) {
    // Opening a FIFO for reading would wait for a writer that never comes.
    ASSERT_EQ(mkfifo(ParameterFileName.c_str(), 0600), 0);
    // Reading and writing must each refuse the FIFO. Spelling out the first pair's type fixes the
    // element type, to which the second pair converts.
    for (const auto& [action, expected] :
         {std::pair<std::function<void()>, const char*>{[&] { console.ReadParametersFromFile(); },
                                                        "Cannot read"},
          {[&] { console.ButtSetDefaultParametersClick(); }, "Cannot write"}}) {
        try {
            action();
            ADD_FAILURE() << "no error";
        } catch (const ConsoleError& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
        }
    }
    // The refused write must not have replaced the FIFO with a regular file.
    EXPECT_TRUE(fs::is_fifo(ParameterFileName));
}

TEST_F(ParametersTest, UnwritableParameterFileIsAClearError) {
    // Goes through the reference into the console. The parent folder does not exist, and the
    // console is expected to report that.
    ParameterFileName = (dir.Path() / "missing-folder" / "Parameters.txt").string();
    try {
        console.ButtSetDefaultParametersClick();
        FAIL();
    } catch (const ConsoleError& e) {
        EXPECT_NE(std::string(e.what()).find("missing-folder"), std::string::npos);
    }
    EXPECT_EQ(view.Text(Ctl::TbxTStartLookForCenter), "18000"); // boxes already hold the defaults
}

// Each width's edges: 0 and the maximum go through, one past either end is refused, in the boxes and in
// the file read at start-up alike; what "Change Parameters" writes, a restart reads back.
TEST_F(ParametersTest, EveryWidthTakesZeroAndItsMaximumAndRefusesOnePastEitherEnd) {
    // The maximum is held in 64 bits so that max + 1 and -1 stay what they are instead of wrapping
    // to an accepted value.
    const struct Width {
        Ctl box;
        int64_t max;
        const char* format;
        uint32_t (*get)(const PendulumParameters&);
    } widths[] = {
        {Ctl::TbxMaxDriveWidth, 255, "%4d",
         [](const PendulumParameters& p) -> uint32_t { return p.TMaxDriveWidth; }},
        {Ctl::TbxTDrivePosition, 65535, "%5d",
         [](const PendulumParameters& p) -> uint32_t { return p.TMidDrive; }},
    };
    struct Case {
        // Refers into widths, which must outlive the cases.
        const Width& width;
        int64_t value;
        bool accepted;
    };
    std::vector<Case> cases;
    for (const Width& w : widths)
        for (const auto& [value, accepted] :
             {std::pair<int64_t, bool>{0, true}, {w.max, true}, {w.max + 1, false}, {-1, false}})
            cases.push_back({w, value, accepted});
    // Counts from 0, as an index into the file's lines; messages count from 1. A box that is not
    // in Boxes gives 11, which at() then refuses by throwing.
    auto lineOf = [](Ctl box) {
        return static_cast<size_t>(std::ranges::find(Boxes, box) - std::begin(Boxes));
    };
    auto restart = [this](TextView& fresh) {
        auto restarted = std::make_unique<Console>(fresh);
        restarted->FormCreate(dir.Path().string() + "/");
        return restarted;
    };
    console.ButtSetDefaultParametersClick();
    const std::string defaults = ReadAll(ParameterFileName);
    const PendulumParameters defaultParams{};

    // The boxes, through "Change Parameters"; an accepted value survives a restart.
    for (const auto& [width, value, accepted] : cases) {
        const std::string what = fmt::format("{} = {}", Info(width.box).Name, value);
        // Each case starts from the default file and values, so a refused one can be compared with
        // the defaults whatever ran before it.
        console.ButtSetDefaultParametersClick();
        Flags.StoreInEEPROM = false;
        view.SetText(width.box, std::to_string(value));
        if (!accepted) {
            EXPECT_THROW(console.ButtChangeParametersClick(), ConsoleError) << what;
            EXPECT_EQ(ReadAll(ParameterFileName), defaults) << what;
            EXPECT_FALSE(Flags.StoreInEEPROM) << what;
            continue;
        }
        try {
            console.ButtChangeParametersClick();
        } catch (const ConsoleError& e) {
            ADD_FAILURE() << what << " refused: " << e.what();
            // Goes on with the next edge, so one refusal does not hide the others.
            continue;
        }
        EXPECT_EQ(width.get(Params), value) << what;
        EXPECT_EQ(ReadLines(ParameterFileName).at(lineOf(width.box)), std::to_string(value)) << what;
        // Drops earlier messages, so that what is found below comes from the restart.
        errors.Messages.clear();
        TextView fresh;
        const auto restarted = restart(fresh);
        EXPECT_TRUE(errors.Messages.empty()) << what << ": " << testing::PrintToString(errors.Messages);
        EXPECT_EQ(width.get(restarted->Params), value) << what;
        EXPECT_EQ(fresh.Text(width.box), fmt::sprintf(width.format, value)) << what;
    }

    // The file, read at start-up.
    for (const auto& [width, value, accepted] : cases) {
        const std::string what = fmt::format("{} = {}", Info(width.box).Name, value);
        console.ButtSetDefaultParametersClick();
        std::vector<std::string> lines = ReadLines(ParameterFileName);
        // Puts the value straight into its line, past the checks of the boxes, so the reader at
        // start-up has to judge it alone.
        lines.at(lineOf(width.box)) = std::to_string(value);
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        WriteFile(text);
        errors.Messages.clear();
        TextView fresh;
        const auto restarted = restart(fresh);
        if (accepted) {
            EXPECT_TRUE(errors.Messages.empty()) << what << ": " << testing::PrintToString(errors.Messages);
            EXPECT_EQ(width.get(restarted->Params), value) << what;
            EXPECT_EQ(fresh.Text(width.box), fmt::sprintf(width.format, value)) << what;
        } else {
            ASSERT_EQ(errors.Messages.size(), 1u) << what;
            EXPECT_NE(errors.Messages[0].find(fmt::format("line {}", lineOf(width.box) + 1)),
                      std::string::npos)
                << what << ": " << errors.Messages[0];
            // One bad line leaves all eleven at their initial values, the good lines before it
            // included.
            EXPECT_EQ(restarted->Params, defaultParams) << what;
        }
    }
}

} // namespace
