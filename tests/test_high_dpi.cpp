// The window on a high-density screen (QT_SCALE_FACTOR=2): the layout in the same logical pixels,
// the drawing surfaces shown at twice the pixels without blur between their own, and the pictures the
// console saves the same size as on any screen, so that saved files do not depend on the desk.
#include "app/console.h"
#include "app/u_main.h"
#include "display/canvas.h"
#include "display/u_lingraph.h"
#include "support/test_support.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

// Before the QApplication that the tests' main makes.
const bool Scaled = [] {
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    return true;
}();

class HighDpi : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<TFrmMain>(work.Path().string() + "/", false);
        window->show();
        QApplication::processEvents();
    }
    TempWorkDir work;
    FixedClock clock;
    ErrorRecorder errors;
    std::unique_ptr<TFrmMain> window;
};

TEST_F(HighDpi, TheWindowKeepsItsLayoutAndShowsTwiceThePixels) {
    ASSERT_TRUE(Scaled);
    EXPECT_DOUBLE_EQ(window->devicePixelRatioF(), 2.0);
    EXPECT_EQ(window->size(), QSize(1058, 638));
    EXPECT_EQ(window->LinGraph->geometry(), QRect(2, 3, 143, 330));
    // A canvas pixel becomes two by two screen pixels, sharp at the edges.
    Canvas& c = window->WindowCanvas();
    c.PenColor = clr::Red;
    c.BrushColor = clr::Red;
    c.Rectangle(590, 90, 611, 111);
    const QImage shot = window->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(2116, 1276));
    const QColor red(255, 0, 0), ground(166, 202, 240);
    EXPECT_EQ(QColor(shot.pixel(2 * 590, 200)), red);
    EXPECT_EQ(QColor(shot.pixel(2 * 590 - 1, 200)), ground);
    EXPECT_EQ(QColor(shot.pixel(2 * 610 + 1, 200)), red);
    EXPECT_EQ(QColor(shot.pixel(2 * 611, 200)), ground);
    EXPECT_TRUE(errors.Messages.empty()) << errors.Messages.front();
}

// The window's picture is what the screen shows, at its pixels; the displays' pictures are their
// canvases, the same on every screen.
TEST_F(HighDpi, SavedPicturesAreTheWindowAsShownAndTheDisplaysAsDrawn) {
    const QString file = QString::fromStdString((work.Path() / "window.png").string());
    window->SaveWindowPicture(file);
    EXPECT_EQ(QImage(file).size(), QSize(2116, 1276));
    window->console().ButtSaveLinGraphClick();
    std::optional<QImage> lingraph;
    for (const auto& e : std::filesystem::directory_iterator(work.Path()))
        if (e.path().filename().string().starts_with("LinGraph "))
            lingraph = QImage(QString::fromStdString(e.path().string()));
    ASSERT_TRUE(lingraph);
    EXPECT_EQ(lingraph->size(), QSize(LinGraphWidth + 1, LinGraphHeight + 1));
    EXPECT_EQ(QColor(lingraph->pixel(70, 160)), QColor(window->LinGraphCanvas().Image().pixel(70, 160)));
}

} // namespace
