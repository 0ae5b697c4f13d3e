// The report's chart: a readable picture of the run.
#include "report_chart.h"
#include "report_chart_orientation.h"
#include "report_suspension.h"
#include "report_wobble.h"
#include "test_report_helpers.h"
#include "util/physics.h"

#include <QColor>
#include <QImage>

#include <cmath>
#include <numbers>

namespace {

constexpr double Pi = std::numbers::pi;

using namespace reporttest;

TEST(ReportChart, WritesAReadablePicture) {
    TempWorkDir dir;
    std::set<int64_t> gap;
    for (int64_t i = 2000; i < 2300; ++i)
        gap.insert(i);
    WriteLines("run.log", Join(Opening(Start), TurningRecords(Start, 9000, 4487, 20, -11.85, gap)));
    const Analysed a = AnalyseKeep({"run.log"}, 6.0, 52.0);
    SaveChart(a.R, a.Series, "chart.png");
    QImage image;
    ASSERT_TRUE(image.load("chart.png"));
    EXPECT_EQ(image.width(), ChartWidth);
    EXPECT_EQ(image.height(), ChartHeight);
    int64_t dark = 0, red = 0, blue = 0, shaded = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            dark += c.lightness() < 100;                                // labels and frames
            red += c.red() > 180 && c.green() < 80 && c.blue() < 80;    // the fitted line
            blue += c.blue() > 180 && c.red() < 110 && c.green() < 160; // the angles
            shaded += c == QColor(255, 228, 228);                       // the missing period
        }
    EXPECT_GT(dark, 5'000);
    EXPECT_GT(red, 1'000);
    EXPECT_GT(blue, 1'000);
    EXPECT_GT(shaded, 1'000);
}

// The operator's actions from an event log as the console writes it: the settings block of a new set,
// the automatic messages and the heap lines are no actions.
TEST(ReportChart, ActionsFromTheEventLogs) {
    TempWorkDir dir;
    auto line = [](int64_t t, const std::string& m) { return Stamp(t) + ": " + m; };
    const int64_t t = Start;
    WriteLines("a.event",
               {line(t, "** v 2024-08-08"), line(t, "Changed Settings"),
                line(t, "TMidDrive:                650"), line(t, "****************************************"),
                line(t, "Talk On"), line(t, "ClearCompass Click"), line(t + 5000, "Missed Rim_1"),
                line(t + 9000, "Change found in Heap properties:"),
                line(t + 9000, "MaxHeapSize  was:          0 diff: -1000000"),
                line(t + Hour, "Changed Settings"), line(t + Hour, "MinDriveWidth:            5"),
                line(t + Hour, "****************************************"),
                line(t + 2 * Hour, "bob touched by a visitor"), line(t + 3 * Hour, "Talk Off")});
    WriteLines("b.event", {line(t + 4 * Hour, "** v 2024-08-08"), line(t + 4 * Hour, "Changed Settings"),
                           line(t + 4 * Hour, "****************************************")});
    WriteLines("a.log", {});
    WriteLines("b.log", {});
    WriteLines("c.log", {});
    const std::vector<fs::path> events = EventLogsBeside({"a.log", "b.log", "c.log"});
    ASSERT_EQ(events, (std::vector<fs::path>{"a.event", "b.event"}));
    const std::vector<OperatorAction> actions = ReadActions(events, nullptr);
    const std::vector<std::pair<int64_t, ActionKind>> expected = {{t, ActionKind::Talk},
                                                                  {t + Hour, ActionKind::Settings},
                                                                  {t + 2 * Hour, ActionKind::Comment},
                                                                  {t + 3 * Hour, ActionKind::Talk},
                                                                  {t + 4 * Hour, ActionKind::NewFile}};
    ASSERT_EQ(actions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actions[i].TimeMs, expected[i].first) << i;
        EXPECT_EQ(actions[i].Kind, expected[i].second) << i;
    }
    EXPECT_EQ(actions[2].Text, "bob touched by a visitor");
}

bool Near(const QColor& a, const QColor& b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <
           tolerance;
}

// Actions marked on the time axis and across the panels; the legends have rows of their own.
TEST(ReportChart, MarksActionsAndKeepsLegendsOffTheData) {
    TempWorkDir dir;
    WriteLines("run.log", Join(Opening(Start), TurningRecords(Start, 9000, 4487, 20, -11.85)));
    const Analysed a = AnalyseKeep({"run.log"}, 6.0, 52.0);
    const RunReport& r = a.R;
    const int64_t mid = (r.FromMs + r.ToMs) / 2;
    const QImage plain = DrawChart(r, a.Series);
    const QImage marked = DrawChart(r, a.Series, {{mid, ActionKind::Settings, "Changed Settings"}});
    const QColor magenta = ActionColour(ActionKind::Settings);
    auto count = [&](const QImage& image, int x0, int x1, int y0, int y1, const QColor& c,
                     int tolerance = 40) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += Near(image.pixelColor(x, y), c, tolerance);
        return n;
    };
    // Find the mark's column from the triangle above the first panel.
    int column = -1;
    for (int x = 0; x < ChartWidth && column < 0; ++x)
        if (Near(marked.pixelColor(x, 64), magenta))
            column = x;
    ASSERT_GT(column, ChartWidth / 3);
    ASSERT_LT(column, 2 * ChartWidth / 3);
    EXPECT_EQ(count(plain, 0, ChartWidth, 58, 72, magenta), 0);
    for (int panel = 0; panel < 5; ++panel) {
        const int top = PlotTop(panel, 0) + 40;
        // Drawn under the data, part-transparent on white: pink.
        auto pink = [&](const QImage& image) {
            int n = 0;
            for (int y = top; y < top + 100; ++y)
                for (int x = column - 6; x < column + 6; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    n += c.red() > 200 && c.green() < c.red() - 50 && c.blue() > c.green() + 30;
                }
            return n;
        };
        EXPECT_GT(pink(marked), 10) << panel;
        EXPECT_EQ(pink(plain), 0) << panel;
    }
    // The legend's key at the bottom.
    EXPECT_GT(count(marked, 0, 400, ChartHeight - 24, ChartHeight, magenta), 20);

    // The angle panel: its legend's rows above the data, the data's blue below them only.
    const int legendTop = PlotTop(0, 0), dataTop = PlotTop(0, 1);
    EXPECT_GT(count(plain, 96, ChartWidth - 76, legendTop, dataTop, QColor(20, 20, 20), 200), 50);
    int blueInLegend = 0;
    for (int y = legendTop + 1; y < dataTop; ++y)
        for (int x = 150; x < ChartWidth - 80; ++x) {
            const QColor c = plain.pixelColor(x, y);
            blueInLegend += c.blue() > 180 && c.red() < 110 && c.green() < 160;
        }
    // The legend's own short swatch of the angle's colour, no data.
    EXPECT_LT(blueInLegend, 80);
}

// A run whose suspension was diagnosed gets a strip below the time charts: the minor axis's slopes with
// the fitted law (red) and its long axis (green dashes) at its direction, and the rate by direction.
TEST(ReportChart, AnUnevenSuspensionAddsTheOrientationStrip) {
    TempWorkDir dir;
    WriteLines("run.log", Join(Opening(Start), TurningRecords(Start, 9000, 4487, 20, -11.85)));
    Analysed a = AnalyseKeep({"run.log"}, 6.0, 52.0);
    RunReport& r = a.R;
    constexpr double Axis = 60.0;
    SuspensionFitter fitter(1.0);
    double b = 0.0;
    for (double t = 0.0; t <= 24.0; t += 8.0 / 3600.0) {
        const double theta = 10.0 - 11.85 * t;
        fitter.Add(t, theta, b, 230.0);
        b += physics::AnisotropyMinorGrowth_mmPerHour(1e-5, 230.0, 8.0, theta, Axis) * 8.0 / 3600.0;
    }
    r.Suspension = fitter.Result(8.0);
    ASSERT_TRUE(r.Suspension.Significant());
    const QImage image = DrawChart(r, a.Series);
    ASSERT_EQ(image.height(), ChartHeight + OrientationHeight);
    int red = 0, green = 0;
    std::vector<int> greenColumns;
    for (int y = ChartHeight; y < image.height(); ++y)
        for (int x = 0; x < ChartWidth / 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 180 && c.green() < 80 && c.blue() < 80;
            if (c.green() > 120 && c.red() < 60 && c.blue() < 100) {
                ++green;
                greenColumns.push_back(x);
            }
        }
    EXPECT_GT(red, 300);
    ASSERT_GT(green, 50);
    // The long axis's line stands at 60 of the panel's 180 degrees.
    std::sort(greenColumns.begin(), greenColumns.end());
    const int column = greenColumns[greenColumns.size() / 2];
    const QRectF frame = OrientationFrame(QRect(0, ChartHeight, ChartWidth, OrientationHeight), 0);
    EXPECT_NEAR(column, frame.left() + Axis / 180.0 * frame.width(), 2.0);
    // Without a diagnosis the picture keeps its size.
    r.Suspension = {};
    r.Wobble = {};
    EXPECT_EQ(DrawChart(r, a.Series).height(), ChartHeight);
}

// The third panel of the strip: the angle's wobble, its bins (purple) and the fitted harmonics (red),
// which peak where the wobble does; with the wobble's fit alone the strip is there too.
TEST(ReportChart, TheSensorsWobbleHasItsPanelInTheStrip) {
    TempWorkDir dir;
    WriteLines("run.log", Join(Opening(Start), TurningRecords(Start, 9000, 4487, 20, -11.85)));
    Analysed a = AnalyseKeep({"run.log"}, 6.0, 52.0);
    RunReport& r = a.R;
    r.Suspension = {};
    // Crosstalk of 0.02: 1.15 deg with 2 theta, largest at 0 and 90 degrees (where cos 2 theta is 1 and -1).
    WobbleFitter fitter(0.25);
    for (double t = 0.0; t <= 24.0; t += 8.0 / 3600.0) {
        const double theta = 10.0 - 11.85 * t;
        fitter.Add(t, theta + 0.02 * std::cos(2 * theta * Pi / 180.0) * 180.0 / Pi, 0.0, 230.0);
    }
    r.Wobble = fitter.Result({}, 20);
    ASSERT_TRUE(r.Wobble.Crosstalk());
    const QImage image = DrawChart(r, a.Series);
    ASSERT_EQ(image.height(), ChartHeight + OrientationHeight);
    const QRectF frame = OrientationFrame(QRect(0, ChartHeight, ChartWidth, OrientationHeight), 2);
    int purple = 0;
    int redTop = image.height(), redTopX = 0;
    for (int y = static_cast<int>(frame.top()) + 1; y < frame.bottom(); ++y)
        for (int x = static_cast<int>(frame.left()) + 1; x < frame.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            purple += std::abs(c.red() - 120) < 30 && c.green() < 90 && std::abs(c.blue() - 160) < 30;
            if (c.red() > 180 && c.green() < 80 && c.blue() < 80 && y < redTop) {
                redTop = y;
                redTopX = x;
            }
        }
    EXPECT_GT(purple, 12 * 20); // twelve bins' dots
    ASSERT_LT(redTop, image.height());
    // The curve's highest point is at 0 or 180 degrees.
    const double deg = (redTopX - frame.left()) / frame.width() * 180.0;
    EXPECT_TRUE(deg < 10 || deg > 170) << deg;
}

} // namespace
