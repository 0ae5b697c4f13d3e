/*
 * Tests a scrolling line chart of six traces by putting readings into file-level state, running an
 * update and checking the stored points and single canvas pixels. The fixture clears that state
 * before each test and points View at its own text view, through which the short wrapper functions
 * reach the tick boxes and the canvas. An update stores the new points and then redraws, so pixels
 * can be read straight after it. Point i is drawn at x = 5 + i and y = 165 - value, with y held
 * within 5 to 325, so the newest point, at index NPoints, lies at x 505.
 */
#include "display/u_lingraph.h"

#include "analysis/u_calc.h"
#include "app/console.h"
#include "app/flags.h"
#include "app/text_view.h"
#include "display/canvas.h"
#include "display/u_compass.h"
#include "support/test_support.h"
#include "util/errors.h"

#include <QImage>
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace {

// What the time display is fed from, as the console holds it.
ControllerReadings Readings;
CalcState Calc;
OperatorFlags OpFlags;
LinGraphState LinGraph;
TextView* View = nullptr;

// The values are matched to the members of TraceVisibility by position, so a change of their order
// there must be followed here.
TraceVisibility Shown() {
    return TraceVisibility{View->Checked(Ctl::CbxShowTdiff),     View->Checked(Ctl::CbxShowAC),
                           View->Checked(Ctl::CbxShowARim),      View->Checked(Ctl::CbxShowPrecessionAngle),
                           View->Checked(Ctl::CbxShowMinorAxis), View->Checked(Ctl::CbxShowWidthDrive)};
}

// Sizes the canvas on each call before handing it out, so init and refresh draw on a 510 by 330
// surface whatever ran before.
Canvas& Surface() {
    View->SetLinGraphSize(LinGraphWidth, LinGraphHeight);
    return View->LinGraphCanvas();
}

// The inner call finds the function under test through the type of its argument; ordinary lookup
// would stop at this wrapper of the same name. The wrappers below rely on the same rule.
void LinGraph_Init() {
    LinGraph_Init(Surface());
}

void LinGraph_Refresh() {
    LinGraph_Refresh(LinGraph, Surface(), Shown());
}

void LinGraph_Update() {
    LinGraph_Update(LinGraph, CentrePassSample{Readings.TPassCenterDiff, Readings.APeakCenter,
                                               Readings.AmplitudeFromRim_mm, Calc.EllipseShortAxis_mm,
                                               OpFlags.UseMinimalDriveWidth, OpFlags.UseMaximalDriveWidth});
    LinGraph_Refresh();
}

void LinGraph_Update_FP() {
    LinGraph_Update_FP(LinGraph, SlowSample{Calc.PrecessionAngle_Degrees, Calc.EllipseShortAxis_mm});
    LinGraph_Refresh();
}

// Takes the canvas as it stands, without sizing or redrawing it, so an update or refresh must come
// first. The name is given without its extension, because ".PNG" is added during the save.
void LinGraph_SaveImageToFile(const std::string& name) {
    LinGraph_SaveImageToFile(View->LinGraphCanvas(), name);
}

// Boxes and TraceColors run in parallel: index n belongs to trace n + 1, and this is also the
// order in which the traces are drawn.
const Ctl Boxes[] = {Ctl::CbxShowTdiff,           Ctl::CbxShowAC,        Ctl::CbxShowARim,
                     Ctl::CbxShowPrecessionAngle, Ctl::CbxShowMinorAxis, Ctl::CbxShowWidthDrive};
const TColor TraceColors[] = {clr::Yellow, clr::Red, clr::Aqua, clr::Lime, clr::Fuchsia, clr::White};

class LinGraphTest : public ::testing::Test {
protected:
    // Tests with a table call this again for each row. It clears the data but neither the tick
    // boxes nor the canvas, so such a test chooses the visible trace itself.
    void SetUp() override {
        LinGraph = {};
        Readings = {};
        Calc = {};
        OpFlags = {};
        View = &view;
    }
    void TearDown() override { View = nullptr; }
    Canvas& Chart() { return view.LinGraphCanvas(); }
    // Every trace box unticked but the given one (none for nullopt).
    void ShowOnly(std::optional<Ctl> box) {
        // A nullopt compares unequal to every box, so all six are unticked.
        for (const Ctl b : Boxes)
            view.SetCheckedQuiet(b, box == b);
    }
    // The last segment runs from (504, yPrev) to (505, yEnd); its end pixel is not drawn.
    void ExpectLastSegment(int yPrev, int yEnd, TColor color) {
        // d points from start to end, so yEnd - d is the last row drawn: from 165 to 125, d is -1
        // and that row is 126.
        const int d = yEnd > yPrev ? 1 : -1;
        EXPECT_EQ(Chart().Pixel(504, yPrev), color) << "start " << yPrev;
        EXPECT_EQ(Chart().Pixel(505, yEnd - d), color) << "before end " << yEnd;
        EXPECT_NE(Chart().Pixel(505, yEnd), color) << "end " << yEnd;
    }
    int CountColor(TColor color) {
        int n = 0;
        for (int y = 0; y < Chart().Height(); ++y)
            for (int x = 0; x < Chart().Width(); ++x)
                n += Chart().Pixel(x, y) == color;
        return n;
    }
    TextView view;
    FixedClock clock;
};

// One trace and its first value: set changes the global input, sixMinutes picks the update that
// carries it, and value is what must be stored at index NPoints of the trace.
struct TraceCase {
    Ctl box;
    TColor color;
    TTrace LinGraphState::*trace;
    std::function<void()> set;
    bool sixMinutes;
    int32_t value;
};

// The values follow from each scale: 185 - 165 = 20 for the centre peak, 100 - 165 = -65 for the
// rim amplitude, 90 * 8 / 9 = 80 for the angle, and 12.4 rounded to 12 for the minor axis.
const TraceCase FirstPoints[] = {
    {Ctl::CbxShowTdiff, clr::Yellow, &LinGraphState::Trace1, [] { Readings.TPassCenterDiff = 40; }, false,
     40},
    {Ctl::CbxShowAC, clr::Red, &LinGraphState::Trace2, [] { Readings.APeakCenter = 185; }, false, 20},
    {Ctl::CbxShowARim, clr::Aqua, &LinGraphState::Trace3, [] { Readings.AmplitudeFromRim_mm = 100; }, false,
     -65},
    {Ctl::CbxShowPrecessionAngle, clr::Lime, &LinGraphState::Trace4,
     [] { Calc.PrecessionAngle_Degrees = 90; }, true, 80},
    {Ctl::CbxShowMinorAxis, clr::Fuchsia, &LinGraphState::Trace5, [] { Calc.EllipseShortAxis_mm = 12.4; },
     false, 12},
    {Ctl::CbxShowWidthDrive, clr::White, &LinGraphState::Trace6, [] { OpFlags.UseMinimalDriveWidth = true; },
     false, -150},
};

} // namespace

TEST_F(LinGraphTest, InitDrawsBackgroundGridAndStamp) {
    QRect stamp;
    // Each reported rectangle overwrites the one before, so after the init stamp holds the last
    // area reported.
    Chart().OnChange = [&](const QRect& r) { stamp = r; };
    LinGraph_Init();
    ASSERT_EQ(Chart().Width(), 510);
    ASSERT_EQ(Chart().Height(), 330);
    const struct {
        int x, y;
        TColor want;
    } pixels[] = {
        {0, 0, clr::White},     {509, 329, clr::White}, {509, 100, clr::White}, {300, 0, clr::White},
        {5, 300, clr::White},   {55, 300, clr::White},  {505, 300, clr::White}, {505, 5, clr::White},
        {30, 325, clr::White},  {5, 325, clr::White},   {30, 165, clr::White},  {300, 5, clr::White},
        {300, 45, clr::White},  {505, 325, clr::Black}, {30, 30, clr::Black},   {506, 100, clr::Black},
        {300, 326, clr::Black}, {300, 4, clr::Black},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(Chart().Pixel(p.x, p.y), p.want) << p.x << "," << p.y;
    EXPECT_EQ(stamp.topLeft(), QPoint(2, 2));
    int white = 0;
    for (int y = stamp.top(); y <= stamp.bottom(); ++y)
        for (int x = stamp.left(); x <= stamp.right(); ++x) {
            const TColor p = Chart().Pixel(x, y);
            ASSERT_TRUE(p == clr::White || p == clr::Black) << x << "," << y;
            white += p == clr::White;
        }
    EXPECT_GT(white, 30);
}

TEST_F(LinGraphTest, FirstPointRunsAlongTheZeroLineToItsNewValue) {
    for (const auto& k : FirstPoints) {
        SetUp();
        ShowOnly(k.box);
        k.set();
        k.sixMinutes ? LinGraph_Update_FP() : LinGraph_Update();
        const TTrace& t = LinGraph.*k.trace;
        EXPECT_EQ(t[NPoints], k.value) << k.box;
        for (int i = 0; i < NPoints; ++i)
            ASSERT_EQ(t[i], 0) << k.box << " " << i;
        for (int x = 5; x <= 504; ++x)
            ASSERT_EQ(Chart().Pixel(x, 165), k.color) << k.box << " x " << x;
        const int yEnd = 165 - k.value;
        const int d = yEnd > 165 ? 1 : -1;
        // A steep line shares its rows between columns 504 and 505, so column 504 already leaves
        // the zero line towards the value, and nothing is drawn on the other side.
        EXPECT_EQ(Chart().Pixel(504, 165 + d), k.color) << k.box;
        EXPECT_EQ(Chart().Pixel(504, 165 - d), clr::Black) << k.box;
        // The frame line at x 505 is white too, so the check that the end pixel lacks the trace
        // colour would fail for the white trace.
        if (k.color != clr::White)
            ExpectLastSegment(165, yEnd, k.color);
        // White is left out because the grid and the stamp use it whether or not a trace is shown.
        for (const TColor other : TraceColors)
            if (other != k.color && other != clr::White) {
                EXPECT_EQ(CountColor(other), 0) << k.box << " shows " << other;
            }
    }
}

TEST_F(LinGraphTest, TwoLeftmostPointsStayOnTheZeroLine) {
    // There are more rounds than points, so values have moved through the whole trace. The inputs
    // all store values further than 10 from zero, which sets them apart from points never written;
    // the smallest is the minor axis, 15 on a pass.
    for (int i = 0; i < 600; ++i) {
        Readings.TPassCenterDiff = 30 + i % 50;
        Readings.APeakCenter = uint8_t(200 + i % 40);
        Readings.AmplitudeFromRim_mm = uint16_t(250 + i);
        Calc.EllipseShortAxis_mm = 15 + i % 7;
        Calc.PrecessionAngle_Degrees = 45 + i % 90;
        OpFlags.UseMaximalDriveWidth = true;
        LinGraph_Update();
        LinGraph_Update_FP();
    }
    const TTrace LinGraphState::*traces[] = {&LinGraphState::Trace1, &LinGraphState::Trace2,
                                             &LinGraphState::Trace3, &LinGraphState::Trace4,
                                             &LinGraphState::Trace5, &LinGraphState::Trace6};
    for (int n = 0; n < 6; ++n) {
        const TTrace& t = LinGraph.*traces[n];
        EXPECT_EQ(t[0], 0) << Boxes[n];
        EXPECT_EQ(t[1], 0) << Boxes[n];
        EXPECT_EQ(t[501], 0) << Boxes[n];
        for (int i = 2; i <= NPoints; ++i)
            ASSERT_GT(std::abs(t[i]), 10) << Boxes[n] << " " << i;
        if (TraceColors[n] == clr::White)
            continue;
        ShowOnly(Boxes[n]);
        LinGraph_Refresh();
        EXPECT_EQ(Chart().Pixel(5, 165), TraceColors[n]) << Boxes[n];
        EXPECT_EQ(Chart().Pixel(6, 165), TraceColors[n]) << Boxes[n];
        EXPECT_NE(Chart().Pixel(7, 165), TraceColors[n]) << Boxes[n];
    }
}

TEST_F(LinGraphTest, NewestPointsLandOnTheirScale) {
    const struct {
        Ctl box;
        TColor color;
        // Each row makes two updates, so the last segment joins two known values. The rim rows
        // start from 165 because a reading of 0 would store -165 and not lie on the zero line.
        std::function<void()> before, now;
        bool sixMinutes;
        int yPrev, yEnd;
    } cases[] = {
        {Ctl::CbxShowAC, clr::Red, [] { Readings.APeakCenter = 205; }, [] { Readings.APeakCenter = 165; },
         false, 125, 165},
        {Ctl::CbxShowARim, clr::Aqua, [] { Readings.AmplitudeFromRim_mm = 165; },
         [] { Readings.AmplitudeFromRim_mm = 100; }, false, 165, 230},
        {Ctl::CbxShowARim, clr::Aqua, [] { Readings.AmplitudeFromRim_mm = 165; },
         [] { Readings.AmplitudeFromRim_mm = 0; }, false, 165, 325},
        {Ctl::CbxShowARim, clr::Aqua, [] { Readings.AmplitudeFromRim_mm = 165; },
         [] { Readings.AmplitudeFromRim_mm = 60000; }, false, 165, 5},
        {Ctl::CbxShowPrecessionAngle, clr::Lime, [] {}, [] { Calc.PrecessionAngle_Degrees = 90; }, true, 165,
         85},
        {Ctl::CbxShowPrecessionAngle, clr::Lime, [] {}, [] { Calc.PrecessionAngle_Degrees = -180; }, true,
         165, 325},
        {Ctl::CbxShowMinorAxis, clr::Fuchsia, [] {}, [] { Calc.EllipseShortAxis_mm = 10; }, true, 165, 125},
        {Ctl::CbxShowTdiff, clr::Yellow, [] { Readings.TPassCenterDiff = -3000; },
         [] { Readings.TPassCenterDiff = 3000; }, false, 325, 5},
        // Last, so that its stored value can be looked at below.
        {Ctl::CbxShowPrecessionAngle, clr::Lime, [] {}, [] { Calc.PrecessionAngle_Degrees = 270; }, true, 165,
         5},
    };
    for (const auto& k : cases) {
        SetUp();
        ShowOnly(k.box);
        for (const auto& step : {k.before, k.now}) {
            step();
            k.sixMinutes ? LinGraph_Update_FP() : LinGraph_Update();
        }
        // A rim reading of 0 gives -165 and so y 330, which is held at 325; a reading of 60000 is
        // held at 5.
        ExpectLastSegment(k.yPrev, k.yEnd, k.color);
    }
    EXPECT_EQ(LinGraph.Trace4[NPoints], 240); // stored unclamped
}

TEST_F(LinGraphTest, DriveWidthFlagsSetTheNewestWidthPoint) {
    const struct {
        bool minimal, maximal;
        int32_t want;
    } steps[] = {{false, false, 0},   {true, false, -150},  {false, false, -150}, {true, true, -140},
                 {false, true, -140}, {false, false, -140}, {true, false, -150}};
    int32_t previous = 0;
    // With both flags set the maximal one wins and gives -140; with neither, the last value is
    // repeated. Each update must also have moved the value of the step before one place to the
    // left.
    for (const auto& s : steps) {
        OpFlags.UseMinimalDriveWidth = s.minimal;
        OpFlags.UseMaximalDriveWidth = s.maximal;
        LinGraph_Update();
        EXPECT_EQ(LinGraph.Trace6[NPoints], s.want) << s.minimal << s.maximal;
        EXPECT_EQ(LinGraph.Trace6[NPoints - 1], previous);
        previous = s.want;
    }
    ShowOnly(Ctl::CbxShowWidthDrive);
    LinGraph_Refresh();
    // From -140 (y 305) down to -150 (y 315): column 504 holds the upper half of the step.
    EXPECT_EQ(Chart().Pixel(504, 305), clr::White);
    EXPECT_EQ(Chart().Pixel(504, 309), clr::White);
    EXPECT_EQ(Chart().Pixel(504, 310), clr::Black);
    EXPECT_EQ(Chart().Pixel(504, 304), clr::Black);
}

TEST_F(LinGraphTest, MinorAxisIsRewrittenEachPassAndShiftedEverySixMinutes) {
    const auto pass = [](double mm, int32_t tdiff) {
        Calc.EllipseShortAxis_mm = mm;
        Readings.TPassCenterDiff = tdiff;
        LinGraph_Update();
    };
    const auto sixMinutes = [](double mm, double degrees) {
        Calc.EllipseShortAxis_mm = mm;
        Calc.PrecessionAngle_Degrees = degrees;
        LinGraph_Update_FP();
    };
    // A pass overwrites the newest minor axis point in place, while Trace1 moves on by one point
    // per pass.
    pass(2.5, 7);
    EXPECT_EQ(LinGraph.Trace5[NPoints], 2); // halves to even
    pass(3.5, 9);
    EXPECT_EQ(LinGraph.Trace5[NPoints], 4);
    EXPECT_EQ(LinGraph.Trace5[NPoints - 1], 0);
    EXPECT_EQ(LinGraph.Trace4[NPoints], 0);
    // The slow update shifts the 4 left by the last pass, then stores the axis times four, 3.5 * 4
    // = 14, and the angle, 45 * 8 / 9 = 40. Trace1 stays as it was.
    sixMinutes(3.5, 45);
    EXPECT_EQ(LinGraph.Trace5[NPoints - 1], 4);
    EXPECT_EQ(LinGraph.Trace5[NPoints], 14);
    EXPECT_EQ(LinGraph.Trace4[NPoints], 40);
    EXPECT_EQ(LinGraph.Trace1[NPoints], 9);
    EXPECT_EQ(LinGraph.Trace1[NPoints - 1], 7);
    EXPECT_EQ(LinGraph.Trace1[NPoints - 2], 0);
    // 0.625 * 4 = 2.5, again a half that goes to the even 2.
    sixMinutes(0.625, -45);
    EXPECT_EQ(LinGraph.Trace5[NPoints], 2);
    EXPECT_EQ(LinGraph.Trace5[NPoints - 1], 14);
    EXPECT_EQ(LinGraph.Trace5[NPoints - 2], 4);
    EXPECT_EQ(LinGraph.Trace4[NPoints], -40);
    EXPECT_EQ(LinGraph.Trace4[NPoints - 1], 40);
    pass(1.0, 11);
    EXPECT_EQ(LinGraph.Trace5[NPoints], 1);
    EXPECT_EQ(LinGraph.Trace5[NPoints - 1], 14);
    EXPECT_EQ(LinGraph.Trace4[NPoints - 1], 40);
}

TEST_F(LinGraphTest, NonFiniteValuesAreStoredAsZeroOrAtTheLimits) {
    const double inf = std::numeric_limits<double>::infinity();
    // NaN becomes 0 and an infinity becomes the int32_t limit of its sign. Drawing must still hold
    // these extremes inside the chart, so minus infinity ends at y 325 and plus infinity at y 5.
    const struct {
        double mm, degrees;
        int32_t minor, angle;
        int yAngle;
    } cases[] = {
        {std::nan(""), std::nan(""), 0, 0, 165},
        {inf, -inf, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 325},
        {-inf, inf, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 5},
    };
    for (const auto& k : cases) {
        SetUp();
        ShowOnly(Ctl::CbxShowPrecessionAngle);
        Calc.EllipseShortAxis_mm = k.mm;
        Calc.PrecessionAngle_Degrees = k.degrees;
        LinGraph_Update();
        EXPECT_EQ(LinGraph.Trace5[NPoints], k.minor);
        LinGraph_Update_FP();
        EXPECT_EQ(LinGraph.Trace5[NPoints], k.minor);
        EXPECT_EQ(LinGraph.Trace4[NPoints], k.angle);
        if (k.yAngle != 165)
            ExpectLastSegment(165, k.yAngle, clr::Lime);
    }
}

TEST_F(LinGraphTest, RefreshDrawsTickedTracesInOrder) {
    // All six newest points are 40, so the last segments cover the same pixels up to y 126, and
    // the trace drawn last hides the others.
    for (TTrace* t : {&LinGraph.Trace1, &LinGraph.Trace2, &LinGraph.Trace3, &LinGraph.Trace4,
                      &LinGraph.Trace5, &LinGraph.Trace6})
        (*t)[NPoints] = 40;
    // Unticking from the last drawn backwards uncovers the one drawn before it.
    for (int shown = 6; shown >= 1; --shown) {
        for (int n = 0; n < 6; ++n)
            view.SetCheckedQuiet(Boxes[n], n < shown);
        LinGraph_Refresh();
        EXPECT_EQ(Chart().Pixel(505, 126), TraceColors[shown - 1]) << shown;
    }
    ShowOnly(std::nullopt);
    LinGraph_Refresh();
    for (const TColor c : TraceColors)
        if (c != clr::White) {
            EXPECT_EQ(CountColor(c), 0) << c;
        }
    EXPECT_EQ(Chart().Pixel(505, 126), clr::White);
    EXPECT_EQ(Chart().Pixel(504, 140), clr::Black);
}

TEST_F(LinGraphTest, SaveWritesA511By331Picture) {
    TempWorkDir dir;
    Readings.TPassCenterDiff = 60;
    Readings.APeakCenter = 100;
    LinGraph_Update();
    LinGraph_SaveImageToFile("LinGraph 2025-02-03 07-04-09");
    QImage png(QString::fromStdString((dir.Path() / "LinGraph 2025-02-03 07-04-09.PNG").string()));
    ASSERT_FALSE(png.isNull());
    ASSERT_EQ(png.size(), QSize(511, 331));
    EXPECT_EQ(FromRgb(png.pixel(0, 0)), clr::White);
    EXPECT_EQ(FromRgb(png.pixel(510, 330)), clr::White);
    EXPECT_EQ(FromRgb(png.pixel(100, 100)), clr::Black);
    // The picture is one pixel larger each way than the canvas, so picture column x covers canvas
    // columns from x * 510 / 511 to (x + 1) * 510 / 511. For x = 100 that is 99.8 to 100.8, so
    // column 99 or 100 may supply its colour. The min calls keep the last row and column inside
    // the canvas.
    const double sx = 510.0 / 511.0, sy = 330.0 / 331.0;
    for (int y = 0; y < 331; ++y)
        for (int x = 0; x < 511; ++x) {
            const TColor p = FromRgb(png.pixel(x, y));
            bool found = false;
            for (int v = int(y * sy); v <= std::min(329, int(std::ceil((y + 1) * sy)) - 1); ++v)
                for (int u = int(x * sx); u <= std::min(509, int(std::ceil((x + 1) * sx)) - 1); ++u)
                    found = found || Chart().Pixel(u, v) == p;
            ASSERT_TRUE(found) << x << "," << y;
        }
}

TEST_F(LinGraphTest, SaveIntoAMissingFolderThrowsNamingTheFile) {
    TempWorkDir dir;
    LinGraph_Refresh();
    try {
        LinGraph_SaveImageToFile("nowhere/LinGraph 1");
        FAIL() << "no error";
    } catch (const ConsoleError& e) {
        // The message must give the name with its added extension, and the failed save must not
        // create the folder.
        EXPECT_NE(std::string(e.what()).find("nowhere/LinGraph 1.PNG"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists("nowhere"));
}
