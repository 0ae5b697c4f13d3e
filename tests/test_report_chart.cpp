// The report's chart: a readable picture of the run.
#include "report_chart.h"
#include "test_report_helpers.h"

#include <QColor>
#include <QImage>

namespace {

using namespace reporttest;

TEST(ReportChart, WritesAReadablePicture) {
    TempWorkDir dir;
    std::set<int64_t> gap;
    for (int64_t i = 2000; i < 2300; ++i)
        gap.insert(i);
    WriteLines("run.log", Join(Opening(Start), TurningRecords(Start, 9000, 4487, 20, -11.85, gap)));
    const Report r = Analyse({"run.log"}, 6.0, 52.0);
    SaveChart(r, "chart.png");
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

} // namespace
