// The main window as built: names, kinds, design texts, hints, fonts, colours, geometry, focus, the
// memo, the event wiring and the drawing surfaces. Real widgets, offscreen.
#include "app/console.h"
#include "app/error_dialog.h"
#include "app/flags.h"
#include "app/u_main.h"
#include "support/test_support.h"
#include "util/errors.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace {

// Builds the real main window and compares it with tables of expected values, then clicks, types,
// fires timers and draws on it to check the behaviour behind the widgets. The control table drives
// several tests: a row's name finds the widget by its object name and the catalogue's identifier
// by search, and its kind selects the checks. The fixture makes a new window for each test, with
// its own work folder, a fixed clock and a recorder of reported errors. Tests that need the focus
// must show and activate the window first.
enum class Kind { EditRO, EditRW, EditNoTab, CheckOn, CheckOff, Button, Lamp, Group, Memo, PaintBox };

// One expected control. The text is compared for edits, check boxes, buttons and groups; lamps are
// compared with kBlanks instead, and the memo and the paint box by class only.
struct ControlRow {
    // Serves as the widget's object name and as the catalogue's name, so both must be spelled
    // alike.
    const char* name;
    // Gives the widget class and, for edits, the focus rule: EditRW can be reached with Tab,
    // EditNoTab can be written in but takes the focus on a click only, and EditRO is read-only and
    // also click only.
    Kind kind;
    const char* text; // design text, caption or title
};

// Five spaces, the text each lamp label holds; only the lamp's background colour carries
// information.
const std::string kBlanks = "     ";

// Every named control of the window. Some boxes show what creation wrote into them: the controller's
// address, the log files' base name at the fixed clock, and the parameters in force (no parameter file
// here, so the start values) in the boxes' formats.
const ControlRow kControls[] = {
    {"LinGraph", Kind::PaintBox, ""},
    {"Memo", Kind::Memo, ""},
    {"ButtClearMemo", Kind::Button, "Clear"},
    {"CbxMemo", Kind::CheckOff, "Memo"},
    // Communication
    {"GbxCommunication", Kind::Group, "Communication"},
    {"CbxTalk", Kind::CheckOff, "Talk"},
    {"LblTenDaysAlert", Kind::Lamp, "     "},
    {"TbxOutMessageCount", Kind::EditRO, "OutCnt"},
    {"TbxOutMessageLength", Kind::EditRO, " Len"},
    {"TbxArduinoIP", Kind::EditRO, PENDULUM_CONTROLLER_IP},
    {"ButtResetArduino", Kind::Button, "Reset FW"},
    {"TbxOutMessage", Kind::EditRO, "OutMessage"},
    {"TbxInMessageCount", Kind::EditRO, "InCnt"},
    {"TbxInMessageLength", Kind::EditRO, "Len"},
    {"TbxFirmwareVersion", Kind::EditRO, "FW Version"},
    {"TbxInMessage", Kind::EditRO, "InMessage"},
    // Parameters
    {"GbxParameters", Kind::Group, "Parameters"},
    {"TbxMaxDriveWidth", Kind::EditRW, " 180"},
    {"CbxForceMaximumDriveWidth", Kind::CheckOff, "Force"},
    {"TbxTDrivePosition", Kind::EditRW, "  650"},
    {"TbxTMinDriveWidth", Kind::EditRW, "   5"},
    {"CbxForceMinimumDriveWidth", Kind::CheckOff, "Force"},
    {"CbxEnableDrive", Kind::CheckOn, "Enable Drive"},
    {"ButtChangeParameters", Kind::Button, "Change Parameters"},
    {"ButtSetDefaultParameters", Kind::Button, "Defaults"},
    {"ButtReSync", Kind::Button, "Resync"},
    {"ButtOtherHalf", Kind::Button, "Other Half"},
    {"TbxTStartLookForCenter", Kind::EditRW, "18000"},
    {"TbxTStartLookForRim_1", Kind::EditRW, " 4000"},
    {"TbxTStartLookForRim_2", Kind::EditRW, "15000"},
    {"TbxTMissedCenter", Kind::EditRW, "22000"},
    {"TbxTMissedRim_1", Kind::EditRW, " 5500"},
    {"TbxTMissedRim_2", Kind::EditRW, "17000"},
    {"CbxPlotRim_1", Kind::CheckOff, "Plot"},
    {"CbxPlotRim_2", Kind::CheckOff, ""},
    {"TbxTPassCenter", Kind::EditRO, "4711"},
    {"TbxTPassRim_1", Kind::EditRO, "4711"},
    {"TbxTPassRim_2", Kind::EditRO, "12000"},
    {"TbxAdcCenter", Kind::EditRO, "----"},
    {"TbxAdcRim", Kind::EditRO, "----"},
    {"TbxPeakCenter", Kind::EditRO, "----"},
    {"TbxPeakRim_1", Kind::EditRO, "----"},
    {"TbxPeakRim_2", Kind::EditRO, "----"},
    {"TbxRimCoilRadius_mm", Kind::EditRW, " 150"},
    {"TbxSetPoint_Amplitude_mm", Kind::EditRW, " 230"},
    {"TbxAmplitudeFromRim_mm", Kind::EditRO, " "},
    // Status
    {"GbxStatus", Kind::Group, "Status"},
    {"LblStatusCenterSeen", Kind::Lamp, "     "},
    {"LblStatusCenterMissed", Kind::Lamp, "     "},
    {"LblStatusHalfSwing", Kind::Lamp, "     "},
    {"LblStatusHaveSync", Kind::Lamp, "     "},
    {"LblStatusSeenRim_1", Kind::Lamp, "     "},
    {"LblStatusMissedRim_1", Kind::Lamp, "     "},
    {"LblStatusSeenRim_2", Kind::Lamp, "     "},
    {"LblStatusMissedRim_2", Kind::Lamp, "     "},
    {"LblStatusMaxDriveLevel", Kind::Lamp, "     "},
    {"LblStatusMinDriveLevel", Kind::Lamp, "     "},
    {"LblStatusBit10", Kind::Lamp, "     "},
    {"LblStatusBit11", Kind::Lamp, "     "},
    {"LblStatusDidResetMyself", Kind::Lamp, "     "},
    {"LblStatusDidReSyncMySelf", Kind::Lamp, "     "},
    {"LblStatusBit14", Kind::Lamp, "     "},
    {"LblStatusGeneralError", Kind::Lamp, "     "},
    {"TbxTemperatureTop", Kind::EditRO, "deg C "},
    {"ButtClearDidResetMyself", Kind::Button, "Clr Self"},
    {"TbxTemperatureBME", Kind::EditRO, "deg C "},
    {"TbxHygroBME", Kind::EditRO, "Hygro"},
    {"TbxBaroBME", Kind::EditRO, "Baro"},
    // Hall Sensors
    {"GbxHallSensors", Kind::Group, "Hall Sensors"},
    {"TbxNorth", Kind::EditRO, " "},
    {"TbxWest", Kind::EditRO, " "},
    {"TbxEast", Kind::EditRO, " "},
    {"TbxSouth", Kind::EditRO, ""},
    {"TbxPosNS", Kind::EditRO, " "},
    {"TbxPosEW", Kind::EditRO, " "},
    {"TbxFarestNS", Kind::EditRO, " "},
    {"TbxFarestEW", Kind::EditRO, " "},
    {"TbxAutoZeroNS", Kind::EditRO, " "},
    {"TbxAutoZeroEW", Kind::EditRO, " "},
    {"TbxHallZeroAverageFactor", Kind::EditNoTab, "0.1"},
    {"CbxAutoZero", Kind::CheckOn, "Auto Zero"},
    {"TbxPrecessionAngle", Kind::EditRO, " "},
    {"TbxEllipseLongAxis", Kind::EditRO, " "},
    {"TbxEllipseShortAxis", Kind::EditRO, " "},
    {"TbxEllipseRatio_Percent", Kind::EditRO, " "},
    {"CbxCalibrateHallSensors", Kind::CheckOff, "Cal Zero"},
    {"CbxHallOnly", Kind::CheckOff, "Hall Only"},
    {"CbxLogRaw", Kind::CheckOff, "Log Raw"},
    {"TbxCompassScale", Kind::EditNoTab, "250"},
    // General
    {"GbxGeneral", Kind::Group, "General"},
    {"TbxCurrentTime", Kind::EditRO, "12:23:45"},
    {"TbxLastCleared", Kind::EditRO, ""},
    {"TbxComment", Kind::EditRW, "Comment"},
    {"ButtEnterComment", Kind::Button, "Enter Comment"},
    {"TbxLogFileName", Kind::EditRO, "25-02-03_0704"},
    {"ButtNewFileName", Kind::Button, "New File Name"},
    // Time Display
    {"GbxTimeDisplay", Kind::Group, "Time Display"},
    {"CbxShowTdiff", Kind::CheckOn, "Tdiff"},
    {"CbxShowAC", Kind::CheckOn, "AC"},
    {"CbxShowARim", Kind::CheckOn, "Amplitude"},
    {"CbxShowWidthDrive", Kind::CheckOn, "WidthDrive"},
    {"CbxShowPrecessionAngle", Kind::CheckOn, "Pr-Angle"},
    {"CbxShowMinorAxis", Kind::CheckOn, "Minor Axis"},
    {"ButtSaveLinGraph", Kind::Button, "Save"},
    {"ButtRefresh", Kind::Button, "Refresh"},
    // Compass
    {"GbxCompass", Kind::Group, "Compass"},
    {"CbxPersistence", Kind::CheckOn, "Persistence"},
    {"CbxEnlarge", Kind::CheckOff, "Enlarge"},
    {"CbxAutoSave", Kind::CheckOff, "AutoSave"},
    {"CbxAutoSaveFast", Kind::CheckOff, "Fast"},
    {"ButtSaveCompass", Kind::Button, "Save"},
    {"ButtClearCompass", Kind::Button, "Clear"},
};

// Latin-1 turns each byte into one character, which is exact for the plain ASCII names and hints
// of the tables.
QString Q(const char* s) {
    return QString::fromLatin1(s);
}

// The catalogue's identifier of a control named in a table of the expected layout.
Ctl Id(std::string_view name) {
    // A linear search by name, so a control missing from the catalogue shows up as a test failure
    // here and not as a compile error.
    for (const ControlInfo& c : Controls())
        if (c.Name == name)
            return c.Id;
    // This failure does not stop the test. Some valid identifier must still be returned, so a
    // following mismatch about the memo is only a consequence of the missing name.
    ADD_FAILURE() << "no control " << name;
    return Ctl::Memo;
}

// The members are built before SetUp runs, so the folder, the clock and the error recorder are in
// place when the window is created. Members are destroyed in reverse order, so the window,
// declared last, goes first while the others still exist.
class WindowTest : public ::testing::Test {
protected:
    // The second argument false leaves the window's timers stopped, so nothing ticks behind a
    // test's back; the tests fire handlers themselves.
    void SetUp() override { window = std::make_unique<TFrmMain>(work.Path().string() + "/", false); }

    // Gives null when no child has the name or when the child is not a W. Some tests use the
    // second case as a filter: Find<QLineEdit> on a button's name is null, and the row is passed
    // over.
    template <class W = QWidget> W* Find(const char* name) const {
        return window->findChild<W*>(Q(name), Qt::FindChildrenRecursively);
    }

    // Shows the window and waits (bounded) until it is the active window.
    void ShowActive() {
        window->show();
        window->activateWindow();
        QElapsedTimer waited;
        waited.start();
        // Activation arrives as an event, so events must be processed while waiting. After 5
        // seconds the loop gives up without a failure, which is why the focus tests assert
        // isActiveWindow() themselves.
        while (!window->isActiveWindow() && waited.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Renders the window with its children into an image, also when it is not shown. The pixel
    // coordinates are those of the client area.
    QImage Grab() const { return window->grab().toImage(); }

    TempWorkDir work;
    FixedClock clock;
    // Collects the messages of reported errors; an empty list is the tests' sign that no handler
    // failed.
    ErrorRecorder errors;
    // Held by pointer so that a test can destroy the window, or build another, in the middle of
    // its run.
    std::unique_ptr<TFrmMain> window;
};

TEST_F(WindowTest, CreationSetsCaptionAndRunsWithoutErrors) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Logging Kestrand Pendulum v 2024-08-08"));
    EXPECT_EQ(window->objectName(), QStringLiteral("FrmMain"));
    // The streamed text is evaluated only when the check fails, that is when there is a message,
    // so front() is not called on an empty list.
    EXPECT_TRUE(errors.Messages.empty()) << errors.Messages.front();
    // The flags of the two boxes that start ticked.
    EXPECT_TRUE(window->console().Flags.Persistence);
    EXPECT_TRUE(window->console().Flags.AutoZeroHallData);
}

TEST_F(WindowTest, ClientAreaIsFixedAtItsPlace) {
    EXPECT_EQ(window->geometry(), QRect(840, 16, 1058, 638));
    // Equal minimum and maximum sizes are what stops the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), QSize(1058, 638));
    EXPECT_EQ(window->maximumSize(), QSize(1058, 638));
    EXPECT_EQ(window->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(window->font().pixelSize(), 13);
    // font() gives the family that was asked for, QFontInfo the one the system supplies. Text
    // widths depend on the latter, so a machine with another substitute for Arial fails here with
    // a clear reason.
    EXPECT_EQ(QFontInfo(window->font()).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(window->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(166, 202, 240));
}

TEST_F(WindowTest, TopLevelRectangles) {
    // Positions within the window's client area. The gap between LinGraph and Memo is the compass
    // square, drawn on the window itself: 512 + 330 = 842, just left of the memo at 844. LinGraph
    // starts 143 wide and can grow to 510, up to 2 + 510 = 512.
    const std::pair<const char*, QRect> rects[] = {
        {"LinGraph", QRect(2, 3, 143, 330)},
        {"Memo", QRect(844, 3, 209, 341)},
        {"GbxTimeDisplay", QRect(2, 336, 509, 48)},
        {"GbxCompass", QRect(512, 336, 328, 48)},
        {"ButtClearMemo", QRect(856, 352, 51, 23)},
        {"CbxMemo", QRect(968, 352, 72, 23)},
        {"GbxParameters", QRect(2, 387, 335, 247)},
        {"GbxStatus", QRect(337, 386, 175, 247)},
        {"GbxHallSensors", QRect(513, 387, 296, 247)},
        {"GbxGeneral", QRect(811, 387, 242, 121)},
        {"GbxCommunication", QRect(811, 511, 242, 122)},
    };
    for (const auto& [name, rect] : rects) {
        QWidget* w = Find(name);
        ASSERT_NE(w, nullptr) << name;
        // geometry() is relative to the parent, so the rectangles mean what the table says only
        // for direct children of the window.
        EXPECT_EQ(w->parentWidget(), window.get()) << name;
        EXPECT_EQ(w->geometry(), rect) << name;
    }
}

TEST_F(WindowTest, EveryControlHasItsNameKindAndDesignValue) {
    std::set<QString> expected;
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        // Collected for the comparison in the other direction at the end, where a widget missing
        // from the table must show.
        expected.insert(Q(row.name));
        QWidget* w = Find(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName(), Q(row.name));
        const QString text = QString::fromStdString(row.text);
        // There is no default branch, so a compiler that warns about unhandled enumerators points
        // here when a Kind is added.
        switch (row.kind) {
        case Kind::EditRO:
        case Kind::EditRW:
        case Kind::EditNoTab: {
            // The cast gives null for a widget of another class, so the assertion after it is the
            // check of the kind.
            auto* e = qobject_cast<QLineEdit*>(w);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->text(), text);
            // Reading the same text through the identifier also proves that the catalogue leads to
            // this widget and not to a neighbour.
            EXPECT_EQ(window->Text(Id(row.name)), row.text);
            break;
        }
        case Kind::CheckOn:
        case Kind::CheckOff: {
            auto* c = qobject_cast<QCheckBox*>(w);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->text(), text);
            // Anything but CheckOn must start unticked, so both kinds share this branch.
            EXPECT_EQ(c->isChecked(), row.kind == Kind::CheckOn);
            EXPECT_EQ(window->Checked(Id(row.name)), row.kind == Kind::CheckOn);
            break;
        }
        case Kind::Button: {
            auto* b = qobject_cast<QPushButton*>(w);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->text(), text);
            break;
        }
        case Kind::Lamp: {
            auto* l = qobject_cast<QLabel*>(w);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->text(), QString::fromStdString(kBlanks));
            EXPECT_EQ(l->size(), QSize(10, 10));
            // Without automatic filling the palette's Window colour would be set but not painted,
            // and the lamp would look dead.
            EXPECT_TRUE(l->autoFillBackground());
            EXPECT_EQ(l->palette().color(QPalette::Window), QColor(0, 255, 0));
            // The window's own colour value must agree with the palette: Lime is green at full
            // strength, 0, 255, 0.
            EXPECT_EQ(window->Color(Id(row.name)), clr::Lime);
            break;
        }
        case Kind::Group: {
            auto* g = qobject_cast<QGroupBox*>(w);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->title(), text);
            EXPECT_EQ(g->parentWidget(), window.get());
            break;
        }
        case Kind::Memo:
            EXPECT_NE(qobject_cast<QPlainTextEdit*>(w), nullptr);
            // The pass lines are columns: the font really resolves to a fixed-pitch one.
            EXPECT_TRUE(QFontInfo(w->font()).fixedPitch()) << QFontInfo(w->font()).family().toStdString();
            break;
        case Kind::PaintBox:
            EXPECT_NE(qobject_cast<TPaintBox*>(w), nullptr);
            break;
        }
    }
    // No named control beyond the table (Qt's own inner widgets carry "qt_" names).
    std::set<QString> named;
    // The search goes through all levels, so it also finds controls inside the groups. Unnamed
    // captions are left out here; StaticCaptionsOfEachGroup covers those in the groups.
    for (QWidget* w : window->findChildren<QWidget*>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QStringLiteral("qt_")))
            named.insert(w->objectName());
    // Equal sets mean no control is missing and none is extra. A new named widget therefore needs
    // a row in kControls before this passes.
    EXPECT_EQ(named, expected);
    // The members are the named controls.
    EXPECT_EQ(window->TbxTPassCenter, Find("TbxTPassCenter"));
    EXPECT_EQ(window->CbxTalk, Find("CbxTalk"));
    EXPECT_EQ(window->ButtReSync, Find("ButtReSync"));
    EXPECT_EQ(window->LblStatusHaveSync, Find("LblStatusHaveSync"));
    EXPECT_EQ(window->GbxHallSensors, Find("GbxHallSensors"));
    EXPECT_EQ(window->LinGraph, Find("LinGraph"));
    EXPECT_EQ(window->Memo, Find("Memo"));
}

TEST_F(WindowTest, StaticCaptionsOfEachGroup) {
    // Captions are the labels without an object name. An empty list is a check too: the group must
    // have no such label.
    const std::pair<const char*, std::vector<const char*>> captions[] = {
        {"GbxCommunication", {"10 ", "FW Version"}},
        {"GbxParameters",
         {"Max ", "Pos", "Min", "Center", "Rim_1", "Rim_2", "StartLook", "Missed", "Actual", "ADC", "Peak",
          "Radius", "Set_mm", " Ampl"}},
        {"GbxStatus",
         {"Center", "Missed", "HalfSwing", "Sync", "Rim_1", "Missed_1", "Rim_2", "Missed_2", "Max Drv",
          "Min Drv", "-----", "-----", "Self Reset", "Self Resync", "-----", "Error", "Deg C", "% Hygro",
          "mBar"}},
        {"GbxHallSensors",
         {"N", "E", "S", "W", "Pos", "Farest", "AutoZero", "NS", "EW", "Average factor", "Ellipse", "Angle",
          "Major", "Minor", "Ratio %", "CompassScale"}},
        {"GbxGeneral", {"Current Time", "Last Cleared"}},
        {"GbxTimeDisplay", {}},
        {"GbxCompass", {}},
    };
    for (const auto& [group, texts] : captions) {
        SCOPED_TRACE(group);
        // A multiset ignores the order of the children but counts repeats: the status group must
        // hold \"-----\" exactly three times, which a plain set could not tell from once.
        std::multiset<std::string> found;
        for (QLabel* l : Find(group)->findChildren<QLabel*>())
            if (l->objectName().isEmpty()) {
                found.insert(l->text().toStdString());
                EXPECT_EQ(l->font().family(), QStringLiteral("Arial")) << l->text().toStdString();
                EXPECT_EQ(l->font().pixelSize(), 11) << l->text().toStdString();
            }
        EXPECT_EQ(found, std::multiset<std::string>(texts.begin(), texts.end()));
    }
    // The sensor letters in the colours of their compass marks; other captions white.
    const std::pair<const char*, QColor> letters[] = {{"N", QColor(255, 0, 255)},
                                                      {"E", QColor(255, 255, 0)},
                                                      {"S", QColor(0, 255, 255)},
                                                      {"W", QColor(255, 0, 0)}};
    for (QLabel* l : Find("GbxHallSensors")->findChildren<QLabel*>()) {
        if (!l->objectName().isEmpty())
            continue;
        QColor want(255, 255, 255);
        // The whole text is compared, so \"N\" gets its colour while \"NS\" stays white.
        for (const auto& [letter, color] : letters)
            if (l->text() == Q(letter))
                want = color;
        EXPECT_EQ(l->palette().color(QPalette::WindowText), want) << l->text().toStdString();
    }
}

TEST_F(WindowTest, GroupStyles) {
    const std::pair<const char*, QColor> groups[] = {
        {"GbxParameters", QColor(0, 64, 0)}, {"GbxHallSensors", QColor(0, 64, 0)},
        {"GbxGeneral", QColor(0, 64, 0)},    {"GbxCommunication", QColor(128, 64, 0)},
        {"GbxStatus", QColor(0, 0, 0)},      {"GbxTimeDisplay", QColor(0, 0, 0)},
        {"GbxCompass", QColor(0, 0, 0)},
    };
    for (const auto& [name, back] : groups) {
        SCOPED_TRACE(name);
        auto* g = Find<QGroupBox>(name);
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(g->autoFillBackground());
        // The palette colour reaches the screen only together with the automatic filling checked
        // above it.
        EXPECT_EQ(g->palette().color(QPalette::Window), back);
        EXPECT_EQ(g->palette().color(QPalette::WindowText), QColor(255, 255, 255));
        EXPECT_EQ(g->font().family(), QStringLiteral("Arial"));
        EXPECT_EQ(g->font().pixelSize(), 16);
        EXPECT_TRUE(g->font().bold());
    }
    // The group's own colour shows in its free corner of the real picture.
    const QImage shot = Grab();
    for (const auto& [name, back] : groups) {
        const QRect r = Find(name)->geometry();
        // right() and bottom() are the last column and row inside the rectangle. For GbxParameters
        // at 2, 387 with size 335 x 247 they are 336 and 633, so the sample is taken at 333, 630,
        // clear of the frame line.
        EXPECT_EQ(QColor(shot.pixel(r.right() - 3, r.bottom() - 3)), back) << name;
    }
}

// What a control asks for, not what the system supplies: the family is compared with
// QFont::family().
struct ExpectedFontOf {
    const char* family;
    int pixels;
    bool bold;
};

// Names are tested before kinds, because a few controls differ from their kind: ButtClearMemo is
// Arial 13, while ButtReSync falls through to the buttons' Sans 11. Moving the switch up would
// lose these exceptions.
ExpectedFontOf ExpectedFont(const ControlRow& row) {
    const std::string name = row.name;
    if (name == "TbxCurrentTime" || name == "TbxLastCleared")
        return {"Arial", 24, true};
    if (name == "CbxTalk" || name == "CbxMemo")
        return {"Arial", 16, true};
    if (name == "ButtResetArduino" || name == "ButtClearDidResetMyself" || name == "ButtClearMemo")
        return {"Arial", 13, false};
    switch (row.kind) {
    case Kind::EditRO:
    case Kind::EditRW:
    case Kind::EditNoTab:
    case Kind::Button:
        return {"Sans", 11, false};
    case Kind::Group:
        return {"Arial", 16, true};
    case Kind::Memo:
        return {"DejaVu Sans Mono", 13, false};
    case Kind::PaintBox:
        return {"Sans", 8, false};
    // Covers check boxes and lamps; the Fonts test skips lamps, so in practice this is the check
    // boxes' font.
    default:
        return {"Arial", 11, false};
    }
}

TEST_F(WindowTest, Fonts) {
    for (const ControlRow& row : kControls) {
        // A lamp holds only spaces, so its font shows nothing.
        if (row.kind == Kind::Lamp)
            continue;
        SCOPED_TRACE(row.name);
        const QFont f = Find(row.name)->font();
        const ExpectedFontOf want = ExpectedFont(row);
        EXPECT_EQ(f.family(), Q(want.family));
        EXPECT_EQ(f.pixelSize(), want.pixels);
        EXPECT_EQ(f.bold(), want.bold);
    }
    EXPECT_TRUE(window->Memo->font().fixedPitch());
    // \"Sans\" is a generic name that the system's font configuration resolves; the fit of texts
    // in the boxes depends on the real font behind it.
    EXPECT_EQ(QFontInfo(window->TbxTPassCenter->font()).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(QFontInfo(window->CbxTalk->font()).family(), QStringLiteral("Liberation Sans"));
}

TEST_F(WindowTest, CheckBoxCaptionColours) {
    // The exceptions to white. CbxMemo is black because it stands on the window's light blue
    // ground and not on a dark group.
    const std::pair<const char*, QColor> colored[] = {
        {"CbxShowTdiff", QColor(255, 255, 0)},
        {"CbxShowAC", QColor(255, 0, 0)},
        {"CbxShowARim", QColor(0, 255, 255)},
        {"CbxShowWidthDrive", QColor(255, 255, 255)},
        {"CbxShowPrecessionAngle", QColor(0, 255, 0)},
        {"CbxShowMinorAxis", QColor(255, 0, 255)},
        {"CbxMemo", QColor(0, 0, 0)},
    };
    for (const ControlRow& row : kControls) {
        if (row.kind != Kind::CheckOn && row.kind != Kind::CheckOff)
            continue;
        QColor want(255, 255, 255);
        // Building a string compares the characters; comparing the two pointers would only ask
        // whether they are the same address.
        for (const auto& [name, color] : colored)
            if (std::string(name) == row.name)
                want = color;
        EXPECT_EQ(Find(row.name)->palette().color(QPalette::WindowText), want) << row.name;
    }
}

TEST_F(WindowTest, HintsAreTooltipsExceptOnTheTimeDisplay) {
    // Compared to the letter, including spelling and doubled, leading or trailing spaces, so a
    // change to a hint in the window must be made here as well.
    const std::pair<const char*, const char*> hints[] = {
        {"Memo", "CPass CDiff  CApl  TRim_1"},
        {"CbxTalk", "Enable Communication with Bob Control Electronics"},
        {"LblTenDaysAlert", "Red when the maximum Drive pulse width is used"},
        {"ButtReSync", "Send ReSynchronize command "},
        {"TbxPeakRim_1", "Peak signal  from Rim_1 Pass"},
        {"CbxPlotRim_2", "Plot Rim Pass Indicator in Compass Display"},
        {"LblStatusDidReSyncMySelf", "Red when a Resync after Centerpass timeout occured"},
        {"TbxBaroBME", "Measure 24 Volt supply"},
        {"TbxFarestEW", " Farest position E-W found"},
        {"TbxAutoZeroNS", " Actual AutoZero  Correction N-S"},
        {"TbxHallZeroAverageFactor", "<1 averaging, 1 = no averaging,"},
        {"CbxAutoZero", "Autmatic Zero Correction"},
        {"TbxCompassScale", "Scaling of Comass Display"},
        {"TbxLastCleared", "Last Time the Compass Display was cleared"},
        {"CbxShowARim", "Show Amplitude as calculated from the Rim Pass Time"},
        {"ButtSaveLinGraph", "Save Time Display as .PNG Image"},
        {"CbxAutoSaveFast", "AutoSave Compass Display each 10 seconds"},
        {"ButtClearMemo", "Clear Memo"},
        {"CbxMemo", "List Center Passes on Memo"},
    };
    for (const auto& [name, hint] : hints)
        EXPECT_EQ(Find(name)->toolTip(), Q(hint)) << name;
    // Every control but the groups and the time display carries its hint.
    for (const ControlRow& row : kControls) {
        // These kinds must have no tooltip at all, and every other row must have one, even when
        // its wording is not in the list above.
        const bool silent = row.kind == Kind::Group || row.kind == Kind::PaintBox;
        EXPECT_EQ(Find(row.name)->toolTip().isEmpty(), silent) << row.name;
    }
    // The time display keeps its hint in a property, where it can be read without popping up over
    // the graph.
    EXPECT_EQ(window->LinGraph->property("hint").toString(),
              QStringLiteral("Time display of several signals. Time axis = 1 pixel per Half-period"));
}

TEST_F(WindowTest, ReadOnlyBoxesAreOutOfTheTabOrderButTakeFocusOnAClick) {
    for (const ControlRow& row : kControls) {
        // Null for anything that is not an edit, which picks the boxes out of the whole table.
        auto* e = Find<QLineEdit>(row.name);
        if (!e)
            continue;
        SCOPED_TRACE(row.name);
        EXPECT_EQ(e->isReadOnly(), row.kind == Kind::EditRO);
        // StrongFocus accepts Tab and click, ClickFocus only the click. An EditNoTab box is thus
        // writable and yet left out of the tab order.
        const Qt::FocusPolicy want = row.kind == Kind::EditRW ? Qt::StrongFocus : Qt::ClickFocus;
        EXPECT_EQ(e->focusPolicy(), want);
        // With the cursor at the start, a text longer than its box shows its beginning.
        EXPECT_EQ(e->cursorPosition(), 0);
    }
}

TEST_F(WindowTest, AClickedReadOnlyBoxHasItsTextCopiedAndTabLeavesItOut) {
    ShowActive();
    ASSERT_TRUE(window->isActiveWindow());
    QLineEdit* ip = window->TbxArduinoIP;
    // A real mouse click, because the click focus policy is what is being tested; setFocus() would
    // go round it.
    QTest::mouseClick(ip, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), ip);
    QTest::keyClick(ip, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(ip, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), PENDULUM_CONTROLLER_IP);
    EXPECT_EQ(ip->text().toStdString(), PENDULUM_CONTROLLER_IP); // still read-only

    for (int i = 0; i < 40; ++i) {
        // The key goes to whichever widget has the focus at that moment, so the loop walks on from
        // control to control, starting at the address box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        // box is null while a button or a check box has the focus. The streamed name is evaluated
        // only on failure, when box cannot be null.
        EXPECT_FALSE(box && box->isReadOnly()) << box->objectName().toStdString();
    }
}

// The screen shows what the widgets hold after many partial repaints, exactly as a full repaint would:
// a widget that leaves part of a repaint undrawn (to save work) must never leave stale pixels.
TEST_F(WindowTest, PartialRepaintsLeaveTheScreenAsAFullRepaint) {
    ShowActive();
    QApplication::processEvents();
    const Ctl boxes[] = {Ctl::TbxInMessage, Ctl::TbxInMessageCount, Ctl::TbxOutMessageCount,
                         Ctl::TbxPosEW,     Ctl::TbxPosNS,          Ctl::TbxNorth,
                         Ctl::TbxAdcCenter, Ctl::TbxCurrentTime,    Ctl::TbxTPassCenter};
    const Ctl lamps[] = {Ctl::LblStatusCenterSeen, Ctl::LblStatusHaveSync, Ctl::LblStatusMissedRim_2};
    for (int tick = 0; tick < 12; ++tick) {
        // The length changes from tick to tick, so a shorter text must wipe out the rest of a
        // longer one. For box 2, tick 3 gives \"2222\" + \"111\" and tick 4 gives \"2\" + \"148\".
        for (size_t i = 0; i < std::size(boxes); ++i)
            window->SetText(boxes[i], std::string(static_cast<size_t>(tick % 4 + 1), char('0' + i)) +
                                          std::to_string(tick * 37));
        // Lamps go round by three and colours by two, so within six ticks each lamp turns both
        // ways: lamp 0 is red at tick 0 and lime at tick 3.
        window->SetColor(lamps[static_cast<size_t>(tick) % std::size(lamps)],
                         tick % 2 ? clr::Lime : clr::Red);
        // A piece of a group's caption, and a piece of its frame line: both are redrawn there.
        window->GbxCommunication->update(QRect(4, 2, 24, 12));
        window->GbxHallSensors->update(QRect(40, window->GbxHallSensors->fontMetrics().height() + 1, 30, 3));
        // Events are processed in each tick so that the small updates are painted one by one. Left
        // to the end of the loop, they would merge into one repaint and the test would show
        // little.
        QApplication::processEvents();
    }
    // This reads the pixels that the partial repaints left on the screen, whereas Grab() paints
    // everything anew.
    const QImage screen =
        window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // Both images get the same pixel format, so the comparison is about the picture and not about
    // how it is stored.
    const QImage full = Grab().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screen.size(), full.size());
    EXPECT_TRUE(screen == full);
}

// A box that paints its group's ground itself and keeps its frame shows what a plain box on that
// group's ground shows.
TEST_F(WindowTest, ABoxOnPlainGroundLooksLikeAPlainBoxThere) {
    for (QLineEdit* box :
         {window->TbxInMessage, window->TbxComment, window->TbxPosEW, window->TbxCompassScale}) {
        SCOPED_TRACE(box->objectName().toStdString());
        // Ensures there is a visible character to draw; TbxPosEW, for one, holds only a space at
        // the start.
        box->setText(box->text() + "7");
        QWidget* group = box->parentWidget();
        QWidget ground;
        // Same size and palette as the group, so the box's geometry means the same place on the
        // same colour in both parents.
        ground.resize(group->size());
        ground.setAutoFillBackground(true);
        ground.setPalette(group->palette());
        // Declared after its parent and so destroyed before it; the parent then no longer lists it
        // and does not try to delete it.
        QLineEdit plain(&ground);
        plain.setGeometry(box->geometry());
        plain.setFont(box->font());
        plain.setPalette(box->palette());
        plain.setReadOnly(box->isReadOnly());
        plain.setText(box->text());
        // The cursor decides which part of a long text is scrolled into view, so it must match as
        // well, and only after setText, which moves it.
        plain.setCursorPosition(box->cursorPosition());
        const QImage want = ground.grab(box->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage got = group->grab(box->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(got == want);
        EXPECT_TRUE(box->testAttribute(Qt::WA_OpaquePaintEvent)); // the box does stand on plain ground
    }
}

TEST_F(WindowTest, MemoHasTheFocusAtStart) {
    ShowActive();
    // A widget has the application's focus only while its window is active, so without this the
    // next check could fail for the wrong reason.
    ASSERT_TRUE(window->isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), window->Memo);
}

TEST_F(WindowTest, MemoStyle) {
    QPlainTextEdit* m = window->Memo;
    EXPECT_TRUE(m->isReadOnly());
    EXPECT_EQ(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(m->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // A new memo reads as one empty line. This differs from a cleared memo, which reads as no
    // lines at all.
    EXPECT_EQ(window->MemoLines(), std::vector<std::string>{""});
}

TEST_F(WindowTest, MemoAddKeepsTheNewestLineInView) {
    ShowActive();
    QPlainTextEdit* m = window->Memo;
    // Added lines come after the memo's first empty line, so 60 additions give 61 entries.
    std::vector<std::string> want{""};
    // 60 lines in a 13 pixel font need at least 780 pixels, far more than the memo's 341, so the
    // text must scroll.
    for (int i = 0; i < 60; ++i) {
        const std::string line = "line " + std::to_string(i);
        window->MemoAdd(line);
        want.push_back(line);
        // A cursor position equal to the text's length is the place behind the last character,
        // which is what keeps the newest line in view.
        ASSERT_EQ(m->textCursor().position(), m->toPlainText().size());
    }
    EXPECT_EQ(window->MemoLines(), want);
    QApplication::processEvents();
    EXPECT_TRUE(m->viewport()->rect().contains(m->cursorRect())) << "newest line out of view";
    // The scroll bar is hidden but still counts: a value above 0 proves that the memo did scroll.
    EXPECT_GT(m->verticalScrollBar()->value(), 0);
}

TEST_F(WindowTest, MemoClearRemovesEveryLine) {
    window->MemoAdd("first");
    window->ButtClearMemo->click();
    EXPECT_TRUE(window->MemoLines().empty());
    window->MemoAdd("again");
    // After a clear the next line becomes the first one, with no empty line before it.
    EXPECT_EQ(window->MemoLines(), std::vector<std::string>{"again"});
    window->MemoClear();
    EXPECT_TRUE(window->MemoLines().empty());
}

TEST_F(WindowTest, SetCheckedRunsTheHandlerSetCheckedQuietDoesNot) {
    // Acts like the operator's tick: the box changes and its handler copies the tick into the
    // flag.
    window->SetChecked(Ctl::CbxLogRaw, true);
    EXPECT_TRUE(window->CbxLogRaw->isChecked());
    EXPECT_TRUE(window->console().Flags.LogRaw);
    window->SetCheckedQuiet(Ctl::CbxLogRaw, false);
    EXPECT_FALSE(window->CbxLogRaw->isChecked());
    // Box and flag now disagree on purpose; only the quiet call leaves them so.
    EXPECT_TRUE(window->console().Flags.LogRaw);
    // Ticks the box again so that the next call is a real change. On a box already unticked,
    // SetChecked(false) would change nothing and the flag could stay true.
    window->SetCheckedQuiet(Ctl::CbxLogRaw, true);
    window->SetChecked(Ctl::CbxLogRaw, false);
    EXPECT_FALSE(window->console().Flags.LogRaw);
}

TEST_F(WindowTest, CheckBoxesCopyTheirTickThroughTheirHandlers) {
    // Pointers to members name the flag that goes with each box, so one loop can read them all.
    const std::pair<const char*, bool OperatorFlags::*> boxes[] = {
        {"CbxPlotRim_1", &OperatorFlags::PlotRim_1},
        {"CbxPlotRim_2", &OperatorFlags::PlotRim_2},
        {"CbxEnlarge", &OperatorFlags::Enlarge},
        {"CbxCalibrateHallSensors", &OperatorFlags::CalibrateHallSensors},
        {"CbxLogRaw", &OperatorFlags::LogRaw},
        {"CbxAutoZero", &OperatorFlags::AutoZeroHallData},
        {"CbxHallOnly", &OperatorFlags::HallOnly},
        {"CbxMemo", &OperatorFlags::ShowOnMemo},
    };
    for (const auto& [name, flag] : boxes) {
        auto* box = Find<QCheckBox>(name);
        // Two clicks test both directions and put the box back as it was.
        for (int click = 0; click < 2; ++click) {
            box->click();
            // Compared with the box and not with a fixed value, since CbxAutoZero starts ticked
            // and the others do not.
            EXPECT_EQ(window->console().Flags.*flag, box->isChecked()) << name << " click " << click;
        }
    }
}

TEST_F(WindowTest, ButtonsRaiseTheirCommandFlags) {
    const std::pair<const char*, bool OperatorFlags::*> buttons[] = {
        {"ButtResetArduino", &OperatorFlags::ResetArduino},
        {"ButtOtherHalf", &OperatorFlags::InvertHalfSwing},
        {"ButtClearDidResetMyself", &OperatorFlags::ClearDidResetMyself},
        {"ButtReSync", &OperatorFlags::ForceResync},
    };
    for (const auto& [name, flag] : buttons) {
        // The flag must be down first, or the check after the click would prove nothing.
        ASSERT_FALSE(window->console().Flags.*flag) << name;
        Find<QPushButton>(name)->click();
        EXPECT_TRUE(window->console().Flags.*flag) << name;
    }
    EXPECT_TRUE(errors.Messages.empty());
}

TEST_F(WindowTest, BoxesWithoutHandlersChangeNothing) {
    // A reference to the live flags, beside a copy taken before the clicks.
    const OperatorFlags& Flags = window->console().Flags;
    const OperatorFlags before = Flags;
    for (const char* name : {"CbxAutoSave", "CbxAutoSaveFast", "CbxShowTdiff", "CbxShowAC", "CbxShowARim",
                             "CbxShowWidthDrive", "CbxShowPrecessionAngle", "CbxShowMinorAxis"}) {
        QCheckBox* box = Find<QCheckBox>(name);
        box->click();
    }
    // Comparing the whole structure also covers flags that are added later, without a list to keep
    // up.
    EXPECT_EQ(std::memcmp(&before, &Flags, sizeof Flags), 0);
    EXPECT_TRUE(errors.Messages.empty());
}

TEST_F(WindowTest, AFailingHandlerReportsAndKeepsWhatItDid) {
    // The data log cannot be appended to once a folder stands in its place.
    const std::filesystem::path log = work.Path() / (window->Text(Ctl::TbxLogFileName) + ".log");
    // The window writes this file at its creation; if the name were wrong, removing it would do
    // nothing and the failure below would not come about.
    ASSERT_TRUE(std::filesystem::exists(log));
    std::filesystem::remove(log);
    // A folder cannot be opened for writing as a file, so the next append to the log fails.
    std::filesystem::create_directory(log);
    window->ButtReSync->click();
    // The handler's flag survives its failed log line: the command stays requested even though the
    // error is reported.
    EXPECT_TRUE(window->console().Flags.ForceResync);
    ASSERT_EQ(errors.Messages.size(), 1u);
}

// A fixed record with distinct values, so the test knows exactly what the heap timer's handler
// must store.
HeapStatusRecord FakeHeap() {
    return {1, 2, 3, 4, 5};
}

TEST_F(WindowTest, TimersAreWiredToTheirHandlers) {
    // Must be set before the heap timer fires, because its handler reads the record through this
    // pointer.
    window->console().HeapSource = &FakeHeap;
    struct TimerRow {
        const char* name;
        int interval;
        // Tells whether the handler has left its mark. It must be false just before the tick and
        // true just after it.
        std::function<bool()> ran;
    };
    const TimerRow timers[] = {
        {"TimerSend", 100, [&] { return window->Text(Ctl::TbxCurrentTime) == "07:04:09"; }},
        {"TimerBlink", 300, [&] { return window->console().Flags.Blink; }},
        {"TimerCheckHeap", 10000, [&] { return window->console().Timers.PrevHeapStatus == FakeHeap(); }},
        {"TimerScreenShot", 1000, [&] { return window->console().Timers.Seconds == 1; }},
        {"TimerSixMinutes", 1000, [&] { return window->console().Timers.SixMinutesCounter == 0; }},
        {"TimerTenDays", 1000, [&] { return window->console().Timers.TenDaysCounter == 0; }},
    };
    for (const TimerRow& t : timers) {
        SCOPED_TRACE(t.name);
        auto* timer = window->findChild<QTimer*>(Q(t.name));
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->interval(), t.interval);
        EXPECT_FALSE(timer->isActive()); // built for the test without ticking
        // Checked right before the tick, so it also fails when an earlier row's handler has
        // already caused this row's effect.
        EXPECT_FALSE(t.ran());
        // Emits the signal by its name, which runs the connected handler at once; waiting would
        // take 10 seconds for TimerCheckHeap alone.
        ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
        EXPECT_TRUE(t.ran());
    }
    EXPECT_EQ(window->TimerSend, window->findChild<QTimer*>(QStringLiteral("TimerSend")));
}

TEST_F(WindowTest, TimersStartWithTheWindow) {
    // Destroys the first window before the second is built. Assigning directly would create the
    // new one first, and both would exist for a while in the same folder.
    window.reset();
    // Leaves out the second argument, so the default applies, and with it the timers run.
    window = std::make_unique<TFrmMain>(work.Path().string() + "/");
    for (QTimer* t : window->findChildren<QTimer*>())
        EXPECT_TRUE(t->isActive()) << t->objectName().toStdString();
    // One for each row of TimersAreWiredToTheirHandlers; a new timer needs a row there and a new
    // count here.
    EXPECT_EQ(window->findChildren<QTimer*>().size(), 6);
}

// Rectangles of a parent's child widgets must not meet; inside a group they also stay clear of the
// frame and the caption, and each caption fits its widget.
void ExpectTidy(QWidget* parent, const QRect& area, const QRect& title) {
    std::vector<QWidget*> kids;
    // Only direct children count, since each group is checked by a call of its own. Objects that
    // are not widgets, such as timers, and child windows, such as dialogs, take no room and are
    // left out.
    for (QObject* o : parent->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
            kids.push_back(w);
    // Failure texts name a control by its object name and an unnamed caption by what it says.
    auto label = [](QWidget* w) {
        return w->objectName().isEmpty() && qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                                     : w->objectName();
    };
    for (size_t i = 0; i < kids.size(); ++i) {
        QWidget* a = kids[i];
        const std::string an = label(a).toStdString();
        EXPECT_TRUE(area.contains(a->geometry())) << an;
        EXPECT_FALSE(title.intersects(a->geometry())) << an << " covers the caption";
        // Starting at i + 1 compares each pair once and no widget with itself: three children give
        // 0-1, 0-2 and 1-2.
        for (size_t j = i + 1; j < kids.size(); ++j)
            EXPECT_FALSE(a->geometry().intersects(kids[j]->geometry()))
                << an << " overlaps " << label(kids[j]).toStdString();
        const QFontMetrics fm(a->font());
        // Named labels are the lamps. They are 10 pixels square and hold blanks wider than that,
        // so they are kept out of the fit check.
        if (qobject_cast<QCheckBox*>(a) || (qobject_cast<QLabel*>(a) && a->objectName().isEmpty())) {
            EXPECT_GE(a->width(), a->sizeHint().width()) << an;
            EXPECT_GE(a->height(), fm.height()) << an;
        } else if (auto* b = qobject_cast<QPushButton*>(a)) {
            // The text needs 8 pixels to spare for the button's borders, 4 on each side when
            // centred.
            EXPECT_GE(b->width(), fm.horizontalAdvance(b->text()) + 8) << an;
            EXPECT_GE(b->height(), fm.height() + 4) << an;
        } else if (qobject_cast<QLineEdit*>(a)) {
            // Only the height is checked, because an edit may scroll a text that is wider than the
            // box.
            EXPECT_GE(a->height(), fm.height() + 4) << an;
        }
    }
}

TEST_F(WindowTest, ControlsDoNotOverlapAndCaptionsFit) {
    for (QGroupBox* g : window->findChildren<QGroupBox*>()) {
        SCOPED_TRACE(g->objectName().toStdString());
        // Filled by hand, since the group box's own function for it is protected. The style needs
        // the title, the alignment and the parts shown to compute where the caption lies.
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.lineWidth = 1;
        opt.textAlignment = g->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect title =
            g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        // An empty rectangle intersects nothing, and the caption check would then pass without
        // testing anything.
        ASSERT_FALSE(title.isEmpty());
        // Two pixels are cut off at the left, right and bottom for the frame. The top is left
        // whole, as the caption rectangle guards it.
        ExpectTidy(g, g->rect().adjusted(2, 0, -2, -2), title);
    }
    // The window: nothing on the compass square, also once the time display has widened.
    window->SetLinGraphSize(510, 330);
    // The compass square is passed in the caption's place, so a widget on it is reported as
    // covering the caption. The widened display fills columns 2 to 511 and just misses the square
    // at 512.
    ExpectTidy(window.get(), window->rect(), QRect(512, 3, 330, 330));
}

TEST_F(WindowTest, WindowSurfaceKeepsWhatIsDrawn) {
    EXPECT_EQ(QColor(Grab().pixel(600, 100)), QColor(166, 202, 240));
    // The canvas reports its changes through this callback; unset, drawing would change the
    // surface without asking the window to repaint.
    ASSERT_TRUE(window->WindowCanvas().OnChange);
    Canvas& c = window->WindowCanvas();
    // Pen and brush are both red, so the border and the inside are the same and the pixel at 600,
    // 100 is surely covered.
    c.PenColor = clr::Red;
    c.BrushColor = clr::Red;
    c.Rectangle(590, 90, 611, 111);
    EXPECT_EQ(QColor(Grab().pixel(600, 100)), QColor(255, 0, 0));
    // Hidden and shown again, the drawing is still there.
    ShowActive();
    window->hide();
    QApplication::processEvents();
    window->show();
    QApplication::processEvents();
    // A hidden window may lose its screen contents, so the drawing must come from the kept
    // surface. The pixel at 580, 100 lies left of the rectangle and must still show the ground.
    const QImage shot = Grab();
    EXPECT_EQ(QColor(shot.pixel(600, 100)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(580, 100)), QColor(166, 202, 240));
}

TEST_F(WindowTest, TimeDisplayBoxOwnsItsCanvas) {
    TPaintBox* box = window->LinGraph;
    // The addresses are compared: both ways must lead to the same surface, not to two that look
    // alike.
    EXPECT_EQ(&window->LinGraphCanvas(), &box->Surface());
    EXPECT_EQ(QColor(box->grab().toImage().pixel(70, 160)), QColor(64, 128, 128));
    window->SetLinGraphSize(510, 330);
    EXPECT_EQ(box->size(), QSize(510, 330));
    // The surface must grow with the widget, or drawing to the right of the old width of 143 would
    // be lost.
    EXPECT_EQ(window->LinGraphCanvas().Width(), 510);
    EXPECT_EQ(window->LinGraphCanvas().Height(), 330);
    Canvas& c = window->LinGraphCanvas();
    c.PenColor = clr::Yellow;
    // From 400 to 450 the line lies wholly in the part gained by widening.
    c.Line(400, 100, 450, 100);
    const QImage shot = Grab();
    // The box stands at 2, 3 in the window, so its pixel 420, 100 appears at 422, 103 in the
    // window's picture.
    EXPECT_EQ(QColor(shot.pixel(2 + 420, 3 + 100)), QColor(255, 255, 0));
    EXPECT_EQ(QColor(shot.pixel(2 + 420, 3 + 50)), QColor(64, 128, 128));
}

TEST_F(WindowTest, ViewSetsTextColourAndTicksByName) {
    window->SetText(Ctl::TbxTPassCenter, "31415 and a longer tail of text");
    EXPECT_EQ(window->TbxTPassCenter->text(), QStringLiteral("31415 and a longer tail of text"));
    EXPECT_EQ(window->TbxTPassCenter->cursorPosition(), 0); // the start stays in view
    window->SetColor(Ctl::LblStatusHaveSync, clr::Red);
    EXPECT_EQ(window->LblStatusHaveSync->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(window->Color(Ctl::LblStatusHaveSync), clr::Red);
    window->SetCaption("Another caption");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Another caption"));
    // CbxTalk is a check box and has no text to set this way; the wrong kind of control raises an
    // error and is not ignored.
    EXPECT_THROW(window->SetText(Ctl::CbxTalk, "x"), ConsoleError);
}

TEST_F(WindowTest, SaveWindowPictureWritesThePng) {
    const QString file = QString::fromStdString((work.Path() / "window.png").string());
    window->SaveWindowPicture(file);
    // Reading the file back gives a null image if it is absent or not a picture, so the assertion
    // covers both.
    const QImage png(file);
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(1058, 638));
    EXPECT_EQ(QColor(png.pixel(600, 100)), QColor(166, 202, 240));
    EXPECT_THROW(
        window->SaveWindowPicture(QString::fromStdString((work.Path() / "no/such/dir/w.png").string())),
        ConsoleError);
}

TEST_F(WindowTest, DestroyingTheWindowDoesNoWorkOfItsOwn) {
    // Taken now, because the box that holds the name goes away with the window.
    const std::string base = window->Text(Ctl::TbxLogFileName);
    // Leaves Talk on, so the window is destroyed in the middle of its work, where a closing line
    // in the logs would be most likely.
    window->CbxTalk->click(); // Talk On
    const std::string event = ReadAll(work.Path() / (base + ".event"));
    const std::string data = ReadAll(work.Path() / (base + ".log"));
    // Both files must be byte for byte the same afterwards: the destructor may not log or switch
    // anything.
    window.reset();
    EXPECT_EQ(ReadAll(work.Path() / (base + ".event")), event);
    EXPECT_EQ(ReadAll(work.Path() / (base + ".log")), data);
}

TEST_F(WindowTest, ErrorDialogCountsFurtherErrors) {
    InstallErrorDialog(window.get());
    window->show();
    ReportError("Cannot write x.log");
    QMessageBox* box = ErrorDialog();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ErrorDialogText(), QStringLiteral("Cannot write x.log"));
    QApplication::processEvents();
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->isModal());
    ReportError("second");
    ReportError("third");
    ReportError("fourth");
    // Further errors go into the box already open, so a fault that repeats does not pile up
    // windows.
    EXPECT_EQ(ErrorDialog(), box);
    // The latest message is shown and the rest are only counted: the first one, \"second\" and
    // \"third\" make 3.
    EXPECT_EQ(ErrorDialogText(), QStringLiteral("fourth\n\n(after 3 earlier errors)"));
    box->accept();
    // The events after closing must be processed before the dialog is gone.
    QApplication::processEvents();
    EXPECT_EQ(ErrorDialog(), nullptr);
    ReportError("next");
    ASSERT_NE(ErrorDialog(), nullptr);
    // The count starts afresh with a new box, so there is no line about earlier errors.
    EXPECT_EQ(ErrorDialogText(), QStringLiteral("next"));
    // Closes the box so that none is left open when the window is destroyed.
    ErrorDialog()->accept();
    QApplication::processEvents();
}

} // namespace
