// The operator's controls through the real widgets: flags, calls and log lines in their orders.
#include "app/console.h"
#include "app/flags.h"
#include "app/u_main.h"
#include "display/u_compass.h"
#include "logging/u_logging.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Works a real TFrmMain by ticking its boxes and clicking its buttons, then compares what the
// handlers leave behind: flags, text boxes, canvas pixels, picture files and two log files. The
// fixture builds a window for each test in a temporary working folder, under a clock the test
// moves by hand, so stamps and file names can be predicted. Log checks read the files back from
// disk and cut the stamp off the front of a line, 21 characters in the data log and 23 in the
// event log.
const std::string Stamp = "25-02-03_07:04:09~ 46";

class Handlers : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<TFrmMain>(dir.Path().string() + "/", false);
        // Set before a test touches a control, so that ticking Talk aims at this machine and not
        // at the address the link started with.
        window->console().Link.ArduinoIP = "127.0.0.1";
        window->console().Link.ArduinoPort = controllerPort;
    }
    // The window goes first, while the folder, clock and error recorder it was built among still
    // exist.
    void TearDown() override { window.reset(); }
    // The file name is asked from the console at each call, so after a new set is started this
    // reads the new file.
    std::vector<std::string> Data() const { return ReadLines(window->console().Logging.LogFileName); }
    std::vector<std::string> Events() const { return ReadLines(window->console().Logging.EventLogFileName); }
    // The last n lines without their stamps.
    static std::vector<std::string> Tail(const std::vector<std::string>& lines, size_t n, size_t stamp) {
        std::vector<std::string> out;
        // The min keeps the unsigned subtraction from wrapping: with 1 line and n = 2 the loop
        // starts at 0. A line exactly as long as the stamp gives an empty string; a shorter one
        // makes substr throw std::out_of_range.
        for (size_t i = lines.size() - std::min(n, lines.size()); i < lines.size(); ++i)
            out.push_back(lines[i].substr(stamp));
        return out;
    }
    TColor CompassPixel(int x, int y) const { return window->WindowCanvas().Pixel(x, y); }
    // Puts a patch on the canvas that covers the probe point (605, 105), so a later clear can be
    // seen there. The pen and brush stay fuchsia afterwards.
    void ScribbleOnCompass() {
        Canvas& c = window->WindowCanvas();
        c.PenColor = clr::Fuchsia;
        c.BrushColor = clr::Fuchsia;
        c.Rectangle(600, 100, 610, 110);
    }

    TempWorkDir dir;
    FixedClock clock;
    ErrorRecorder errors;
    std::string controllerPort = "9"; // discard: nothing listens, nothing is sent anywhere else
    std::unique_ptr<TFrmMain> window;
};

TEST_F(Handlers, TalkOnLogsThenClearsTheCompassAndTalkOffClearsFirst) {
    window->CbxTalk->setChecked(true);
    EXPECT_EQ(Tail(Data(), 1, 21), std::vector<std::string>{"** Talk On"});
    // The order matters: switching on logs before it clears, and switching off, below, clears
    // before it logs.
    EXPECT_EQ(Tail(Events(), 2, 23), (std::vector<std::string>{"Talk On", "ClearCompass Click"}));
    EXPECT_TRUE(window->console().Flags.Talk);
    EXPECT_TRUE(window->console().Flags.CompassIsInitialized);
    EXPECT_TRUE(window->console().Flags.StoreInEEPROM);
    EXPECT_EQ(window->TbxLastCleared->text(), "07:04:09");
    EXPECT_EQ(CompassPixel(677, 8), clr::White); // the outer ring, drawn

    ScribbleOnCompass();
    window->CbxTalk->setChecked(false);
    EXPECT_NE(CompassPixel(605, 105), clr::Fuchsia);
    EXPECT_EQ(Tail(Data(), 1, 21), std::vector<std::string>{"** Talk Off"});
    EXPECT_EQ(Tail(Events(), 2, 23), (std::vector<std::string>{"ClearCompass Click", "Talk Off"}));
    EXPECT_FALSE(window->console().Flags.Talk);
    EXPECT_EQ(window->console().Link.UDP, nullptr);
}

TEST_F(Handlers, EnableDriveResyncAndCommentsWriteBothLogs) {
    // setChecked signals only a change, so the box has to start ticked for both calls to leave a
    // line.
    window->CbxEnableDrive->setChecked(false);
    window->CbxEnableDrive->setChecked(true);
    window->ButtReSync->click();
    window->TbxComment->setText("");
    window->ButtEnterComment->click();
    // Longer than either log takes. The data line is cut to 255 with its prefix, 3 + 252
    // characters, while the event line has no prefix and keeps 255.
    const std::string longComment(300, 'c');
    window->TbxComment->setText(QString::fromStdString(longComment));
    window->ButtEnterComment->click();
    EXPECT_EQ(Tail(Data(), 5, 21),
              (std::vector<std::string>{"** Drive Disabled", "** Drive Enabled", "** ForceResync", "** ",
                                        "** " + longComment.substr(0, 252)}));
    EXPECT_EQ(Tail(Events(), 5, 23),
              (std::vector<std::string>{"Drive Disabled", "Drive Enabled", "ForceResync", "",
                                        longComment.substr(0, 255)}));
    EXPECT_TRUE(window->console().Flags.ForceResync);
    EXPECT_EQ(window->TbxComment->text().size(), 300); // the box keeps its text
}

TEST_F(Handlers, PersistenceEitherWayClearsTheCompass) {
    // Unticking comes first because the box starts ticked; the other order would begin with a call
    // that changes nothing and runs no handler.
    for (const bool tick : {false, true}) {
        ScribbleOnCompass();
        // Emptied in both passes, so a text found afterwards was written by this pass and not by
        // the one before.
        window->TbxLastCleared->setText("");
        clock.Advance(1000);
        window->CbxPersistence->setChecked(tick);
        EXPECT_EQ(window->console().Flags.Persistence, tick);
        EXPECT_NE(window->TbxLastCleared->text(), "");
        EXPECT_NE(CompassPixel(605, 105), clr::Fuchsia);
        EXPECT_EQ(Tail(Events(), 1, 23), std::vector<std::string>{"ClearCompass Click"});
    }
    EXPECT_FALSE(window->console().Flags.CompassIsInitialized); // clearing alone does not start the stamps
}

TEST_F(Handlers, ForceBoxesLeaveAtMostOneOn) {
    window->CbxForceMaximumDriveWidth->setChecked(true);
    window->CbxForceMinimumDriveWidth->setChecked(true);
    EXPECT_FALSE(window->CbxForceMaximumDriveWidth->isChecked());
    EXPECT_TRUE(window->CbxForceMinimumDriveWidth->isChecked());
    EXPECT_FALSE(window->console().Flags.ForceMaximalDriveWidth);
    EXPECT_TRUE(window->console().Flags.ForceMinimalDriveWidth);
    // Unticking one box must not bring the other back: both flags end up off.
    window->CbxForceMinimumDriveWidth->setChecked(false);
    EXPECT_FALSE(window->console().Flags.ForceMinimalDriveWidth);
    EXPECT_FALSE(window->console().Flags.ForceMaximalDriveWidth);
}

TEST_F(Handlers, PicturesAreNamedAfterTheClock) {
    // Before the compass was ever placed its geometry is zero: a 1 x 1 picture.
    window->ButtSaveCompass->click();
    // The time's colons become dashes in the file name, 07:04:09 to 07-04-09.
    const std::string compass = "Compass 25-02-03_07-04-09~ 46.PNG";
    ASSERT_TRUE(fs::exists(compass));
    EXPECT_EQ(QImage(QString::fromStdString(compass)).size(), QSize(1, 1));

    window->ButtRefresh->click();
    // The saved picture is one pixel larger each way than the graph: 510 x 330 gives 511 x 331,
    // just as zero gave 1 x 1 above.
    EXPECT_EQ(window->LinGraph->size(), QSize(510, 330));
    window->ButtSaveLinGraph->click();
    clock.Advance(30 * 1000);
    window->ButtSaveLinGraph->click(); // same minute, same name: replaced
    int pictures = 0;
    for (const auto& e : fs::directory_iterator("."))
        pictures += e.path().extension() == ".PNG";
    // One compass and one graph; a second graph file under another name would make it 3.
    EXPECT_EQ(pictures, 2);
    EXPECT_EQ(QImage("LinGraph 25-02-03_0704.PNG").size(), QSize(511, 331));
    EXPECT_TRUE(errors.Messages.empty());
}

TEST_F(Handlers, NewFileNameAndMemoClear) {
    // 07:04:09 plus 61 seconds is 07:05:10, which moves the name on to the next minute.
    clock.Advance(61 * 1000);
    window->ButtNewFileName->click();
    EXPECT_EQ(window->TbxLogFileName->text(), "25-02-03_0705");
    EXPECT_EQ(Data().size(), 2u);
    window->ButtNewFileName->click();
    EXPECT_EQ(Data().size(), 4u); // same minute: the set is appended to

    window->console().MemoAdd("one");
    window->console().MemoAdd("two");
    window->ButtClearMemo->click();
    EXPECT_TRUE(window->MemoLines().empty());
}

TEST_F(Handlers, AnUnwritableWorkingDirectoryGivesOneReportPerFailedHandler) {
    const fs::path gone = dir.Path() / "gone";
    fs::create_directory(gone);
    // The process stays in a folder that no longer exists, so new files cannot be made there.
    fs::current_path(gone);
    fs::remove(gone);
    window->ButtReSync->click();
    EXPECT_EQ(errors.Messages.size(), 1u);
    EXPECT_TRUE(window->console().Flags.ForceResync); // what the handler did before the error stays done
    window->ButtEnterComment->click();
    EXPECT_EQ(errors.Messages.size(), 2u);
    window->Run(&Console::TimerSendTimer); // idle ticks do not touch the logs
    window->Run(&Console::TimerScreenShotTimer);
    EXPECT_EQ(errors.Messages.size(), 2u);
    // The handler writes to both logs, yet one click gives one report, and that report names the
    // data log.
    EXPECT_NE(errors.Messages[0].find(window->console().Logging.LogFileName), std::string::npos)
        << errors.Messages[0];

    fs::current_path(dir.Path());
    // The same window logs again once the folder is usable. The comment box was not filled in this
    // test, so the line carries the text it starts with.
    window->ButtEnterComment->click();
    EXPECT_EQ(errors.Messages.size(), 2u);
    EXPECT_EQ(Tail(Data(), 1, 21), std::vector<std::string>{"** Comment"});
}

} // namespace
