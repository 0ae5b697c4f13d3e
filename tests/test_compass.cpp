/*
 * Checks the compass display at three levels: TCompass drawing on a canvas, the numeric helpers
 * Rotate and RoundToPixel, and PlotMark, which turns a CompassMark and a CompassZoom into TCompass
 * calls. Compass coordinates count from the centre with y pointing up, while canvas rows count
 * downwards, so expected rows are centre minus y. Some tests compare single pixels with
 * hand-worked positions; others draw the same scene twice, once through the code under test and
 * once by simpler calls, and require equal images. Init must come before drawing, unless a test
 * sets the canvas and centre itself.
 */
#include "display/u_compass.h"
#include "support/test_support.h"
#include "util/errors.h"
#include "util/rounding.h"

#include <QImage>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

namespace fs = std::filesystem;

namespace {

// The ends of the 32-bit range, used both as extreme inputs and as the values that results are
// clamped to.
constexpr int32_t Big = std::numeric_limits<int32_t>::max();
constexpr int32_t Small = std::numeric_limits<int32_t>::min();

// Each test gets a fresh fixture, so the compass starts without Init and the window starts plain
// sky blue.
class CompassTest : public ::testing::Test {
protected:
    Canvas& Win() { return window; }
    // A square of 330 pixels at (512,3) has its centre at (512 + 165, 3 + 165) = (677,168), the
    // origin of the pixel positions expected in the tests that call this.
    void InitProgramSquare() { Compass.Init(&Win(), 512, 3, 330); }
    // A black canvas with the centre at (cx, cy) and no grid.
    void UseBlankCanvas(Canvas& c, int32_t cx, int32_t cy) {
        // Setting the fields directly skips the wiping and grid drawing of Init, so what a test
        // then finds on the canvas comes from its own calls. The canvas must outlive its use by
        // the compass, which keeps a pointer to it.
        Compass.C_Form = &c;
        Compass.C_Center_X = cx;
        Compass.C_Center_Y = cy;
        c.BrushColor = clr::Black;
    }
    Canvas window{1058, 638, clr::SkyBlue};
    TCompass Compass;
};

// Only the images are compared; pen, brush and other drawing settings may differ.
bool SameImage(const Canvas& a, const Canvas& b) {
    return a.Image() == b.Image();
}

} // namespace

// The centre is the corner plus half the size in whole numbers, so 330 and 331 both give 165 and
// the same centre. Size 0 puts the centre on the corner.
TEST_F(CompassTest, InitSetsTheGeometry) {
    const struct {
        int32_t x, y, size, cx, cy;
    } cases[] = {{512, 3, 330, 677, 168}, {512, 3, 331, 677, 168}, {10, 20, 331, 175, 185}, {0, 0, 0, 0, 0}};
    for (const auto& k : cases) {
        Compass.Init(&Win(), k.x, k.y, k.size);
        EXPECT_EQ(Compass.C_Form, &Win());
        EXPECT_EQ(Compass.C_Left, k.x);
        EXPECT_EQ(Compass.C_Top, k.y);
        EXPECT_EQ(Compass.C_Size, k.size);
        EXPECT_EQ(Compass.C_Center_X, k.cx) << k.size;
        EXPECT_EQ(Compass.C_Center_Y, k.cy) << k.size;
    }
}

TEST_F(CompassTest, InitWipesTheSquareAndDrawsTheGrid) {
    // Red is left in the pen and brush as well as in the square, so Init has to set its own
    // colours and not rely on what it finds.
    Win().PenColor = Win().BrushColor = clr::Red;
    Win().Rectangle(520, 10, 540, 30);
    InitProgramSquare();
    // The square covers columns 512..841 and rows 3..332, with 841 = 512 + 330 - 1. The points
    // just outside must still be sky blue. For the grid circle at 18 degrees, 128 * cos is about
    // 122 and 128 * sin about 40, which gives (677 + 122, 168 - 40) = (799,128).
    const struct {
        int x, y;
        TColor want;
    } pixels[] = {
        {512, 3, clr::White},     {841, 3, clr::White},     {512, 332, clr::White}, {841, 332, clr::White},
        {511, 100, clr::SkyBlue}, {842, 100, clr::SkyBlue}, {600, 2, clr::SkyBlue}, {600, 333, clr::SkyBlue},
        {530, 20, clr::Black},    {677, 168, clr::Black}, // wiped corner, empty centre
        {677, 8, clr::White},     {837, 168, clr::White}, // radius-160 ring, north and east
        {677, 328, clr::White},   {517, 168, clr::White}, // south and west
        {799, 128, clr::Grid},    {681, 168, clr::Grid},  // radius-128 circle at 18 degrees, radius 4
        {750, 168, clr::Grid},    {677, 100, clr::Grid},  // bearing lines east and north
        {690, 168, clr::Grid},    {677, 190, clr::Grid},  // short lines inside radius 32
    };
    for (const auto& p : pixels)
        EXPECT_EQ(Win().Pixel(p.x, p.y), p.want) << p.x << "," << p.y;
}

// Drawing calls on a compass without a canvas must return quietly, whatever their arguments.
TEST_F(CompassTest, NothingIsDrawnBeforeInit) {
    const Canvas before = Win();
    Compass.Redraw();
    Compass.PlotPoint(1, 1, 1, clr::Red);
    Compass.PlotFilledBox(1, 1, 3, clr::Red);
    Compass.PlotAngleMarker(45, clr::Red);
    Compass.TextLowerLeft("x");
    EXPECT_TRUE(SameImage(before, Win()));
}

// The marker is a circle of radius 4 centred on the radius-160 ring, with angles counted
// counter-clockwise from east: 90 degrees gives (677, 168 - 160) = (677,8). Its four outermost
// points must be red and its centre not, so it is an outline.
TEST_F(CompassTest, AngleMarkerCirclesSitOnTheRing) {
    const struct {
        double degrees;
        int cx, cy;
    } cases[] = {{90, 677, 8}, {0, 837, 168}, {-90, 677, 328}};
    for (const auto& k : cases) {
        // Init wipes the previous marker, so each case sees its own circle alone.
        InitProgramSquare();
        Compass.PlotAngleMarker(k.degrees, clr::Red);
        for (const auto& [dx, dy] : {std::pair{4, 0}, {-4, 0}, {0, 4}, {0, -4}})
            EXPECT_EQ(Win().Pixel(k.cx + dx, k.cy + dy), clr::Red) << k.degrees << ": " << dx << "," << dy;
        EXPECT_NE(Win().Pixel(k.cx, k.cy), clr::Red) << k.degrees;
        EXPECT_EQ(Win().PenColor, clr::Red);
    }
}

// The circle is a polygon of 100 steps whose last vertex falls on the first. The case off the
// centre goes through the overload that takes a position; the others use the one without.
TEST_F(CompassTest, CirclesCloseOnTheirStartingPoint) {
    const struct { int32_t xx, yy, r; } cases[] = {{0, 0, 4}, {0, 0, 50}, {0, 0, 160}, {-30, 20, 7}};
    for (const auto& k : cases) {
        Canvas c(400, 400, clr::Black);
        UseBlankCanvas(c, 200, 200);
        if (k.xx == 0 && k.yy == 0)
            Compass.DrawCircle(k.r, clr::Red);
        else
            Compass.DrawCircle(k.xx, k.yy, k.r, clr::Red);
        const int ox = 200 + k.xx;
        const int oy = 200 - k.yy;
        // Each vertex is rounded separately, halves to even. For radius 4, step 25 is a quarter
        // turn and gives (200,196), four rows above the centre.
        for (int i = 0; i <= 100; ++i) {
            const double phi = i / 100.0 * 2 * std::numbers::pi;
            const int x = ox + int(std::nearbyint(k.r * std::cos(phi)));
            const int y = oy - int(std::nearbyint(k.r * std::sin(phi)));
            ASSERT_EQ(c.Pixel(x, y), clr::Red) << "r " << k.r << " vertex " << i;
        }
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x)
                if (c.Pixel(x, y) == clr::Red) {
                    // Straight pieces between rounded vertices leave the true circle slightly,
                    // hence the allowance of 1.5 pixels; a stray line across the circle would
                    // exceed it.
                    ASSERT_NEAR(std::hypot(x - ox, y - oy), k.r, 1.5) << x << "," << y;
                }
        // The pen stands where the circle began.
        c.PenColor = clr::Lime;
        // A line drawn from the pen's current position reveals where that is. Going straight down
        // from (ox + r, oy), it must paint that pixel but none to its left, right or above; a pen
        // standing elsewhere would miss the start or touch a neighbour.
        c.LineTo(ox + k.r, oy + 3);
        EXPECT_EQ(c.Pixel(ox + k.r, oy), clr::Lime) << "r " << k.r;
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, -1}})
            EXPECT_NE(c.Pixel(ox + k.r + dx, oy + dy), clr::Lime) << "r " << k.r;
    }
}

// A blip of size s spans centre - s up to but not including centre + s. Size 1 is 2 by 2 and all
// outline, while size 2 is 4 by 4 with a black middle of 2 by 2. The point (10,-5) lies at (20 +
// 10, 20 + 5) = (30,25).
TEST_F(CompassTest, PlotPointOutlinesABlackBlip) {
    Canvas c(40, 40, clr::Yellow);
    UseBlankCanvas(c, 20, 20);
    Compass.PlotPoint(10, -5, 1, clr::Red);
    for (int x : {29, 30})
        for (int y : {24, 25})
            EXPECT_EQ(c.Pixel(x, y), clr::Red) << x << "," << y;
    EXPECT_EQ(c.Pixel(31, 25), clr::Yellow);
    EXPECT_EQ(c.Pixel(30, 26), clr::Yellow);
    Compass.PlotPoint(-10, 10, 2, clr::Red);
    EXPECT_EQ(c.Pixel(8, 8), clr::Red);
    EXPECT_EQ(c.Pixel(11, 11), clr::Red);
    EXPECT_EQ(c.Pixel(9, 9), clr::Black);
    EXPECT_EQ(c.Pixel(10, 10), clr::Black);
    EXPECT_EQ(c.Pixel(12, 12), clr::Yellow);
    // Far off the window: nothing, and no overflow.
    const Canvas before = c;
    // Both 20 + Big and 20 - Small lie beyond the 32-bit maximum, so neither position can be
    // computed in 32 bits.
    Compass.PlotPoint(Big, Small, 1, clr::Red);
    EXPECT_TRUE(SameImage(before, c));
}

// The side is twice the size: size 3 at centre (17,18) fills columns 14..19 and rows 15..20. Sizes
// 0 and -1 paint nothing.
TEST_F(CompassTest, PlotFilledBoxFillsSquaresAndSkipsNegativeSizes) {
    const struct {
        int32_t size;
        int filled; // side of the red square whose top-left pixel is centre - size
    } cases[] = {{-1, 0}, {0, 0}, {1, 2}, {3, 6}};
    for (const auto& k : cases) {
        Canvas c(30, 30, clr::Yellow);
        UseBlankCanvas(c, 15, 15);
        Compass.PlotFilledBox(2, -3, k.size, clr::Red);
        // The pen takes the given colour even when the size is negative and nothing is painted.
        EXPECT_EQ(c.PenColor, clr::Red);
        const int left = 17 - k.size, top = 18 - k.size;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                const bool in = x >= left && x < left + k.filled && y >= top && y < top + k.filled;
                ASSERT_EQ(c.Pixel(x, y), in ? clr::Red : clr::Yellow) << k.size << ": " << x << "," << y;
            }
    }
}

// The reference draws every nested rectangle from the largest to size 0, each outline covering the
// black fill left by the one before. Leaving out a rectangle that reaches the canvas would leave a
// black ring, so a shortcut may skip only those that make no difference.
TEST_F(CompassTest, PlotFilledBoxMatchesTheFullLoopForBoxesBeyondTheCanvas) {
    const struct {
        int32_t cx, cy, size;
    } cases[] = {{10, 10, 40}, {-5, 12, 9}, {25, 3, 30}, {-40, -40, 45}, {50, 10, 20}, {-40, -40, 30}};
    // The cases put the centre inside the canvas and beyond its sides. With centre -40 and size 45
    // the right edge is -40 + 45 - 1 = 4, so a corner shows; with size 30 it is -11 and nothing
    // does.
    for (const auto& k : cases) {
        Canvas fast(20, 20, clr::Yellow);
        UseBlankCanvas(fast, k.cx, k.cy);
        Compass.PlotFilledBox(0, 0, k.size, clr::Red);
        Canvas full(20, 20, clr::Yellow);
        full.BrushColor = clr::Black;
        full.PenColor = clr::Red;
        for (int i = k.size; i >= 0; --i)
            full.Rectangle(k.cx - i, k.cy - i, k.cx + i, k.cy + i);
        EXPECT_TRUE(SameImage(fast, full)) << k.cx << "," << k.cy << " size " << k.size;
    }
    // A size at the 32-bit limit paints the whole canvas, without walking two billion rectangles.
    Canvas c(60, 40, clr::Yellow);
    UseBlankCanvas(c, 30, 20);
    Compass.PlotFilledBox(0, 0, Big, clr::Red);
    Canvas red(60, 40, clr::Red);
    EXPECT_TRUE(SameImage(c, red));
}

// At angle 0 the line runs from x = 200 + 32 to 200 + 160 and leaves out the last pixel, so
// 232..359 are red. At a quarter turn it runs upwards from row 196 and stops before row 168.
TEST_F(CompassTest, RadialLineStopsShortOfItsOuterEnd) {
    Canvas c(400, 400, clr::Black);
    UseBlankCanvas(c, 200, 200);
    Compass.DrawRadialLine(0, 32, 160, clr::Red);
    Compass.DrawRadialLine(std::numbers::pi / 2, 4, 32, clr::Lime);
    for (int x = 232; x < 360; ++x)
        ASSERT_EQ(c.Pixel(x, 200), clr::Red) << x;
    EXPECT_EQ(c.Pixel(231, 200), clr::Black);
    EXPECT_EQ(c.Pixel(360, 200), clr::Black);
    for (int y = 169; y <= 196; ++y)
        ASSERT_EQ(c.Pixel(200, y), clr::Lime) << y;
    EXPECT_EQ(c.Pixel(200, 168), clr::Black);
}

TEST_F(CompassTest, TextStampAtTheUpperLeftCornerInWhite) {
    InitProgramSquare();
    QRect box;
    // The listener is attached after the grid is drawn, so the box holds the text's rectangle and
    // not one from Init.
    Win().OnChange = [&](const QRect& r) { box = r; };
    Compass.TextLowerLeft("03.02.2025 07:04:09");
    // The text starts two pixels in from the square's upper left corner: (512 + 2, 3 + 2).
    EXPECT_EQ(box.topLeft(), QPoint(514, 5));
    int white = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const TColor p = Win().Pixel(x, y);
            ASSERT_TRUE(p == clr::White || p == clr::Black) << x << "," << y;
            white += p == clr::White;
        }
    // A minimum of white pixels makes sure that glyphs were drawn, as an all-black box would pass
    // the loop.
    EXPECT_GT(white, 30);
    // A byte string keeps 255 characters.
    Canvas wide(5000, 40, clr::Black);
    Compass.Init(&wide, 0, 0, 30);
    wide.OnChange = [&](const QRect& r) { box = r; };
    Compass.TextLowerLeft(std::string(255, 'i'));
    // The next call overwrites box through the listener, so the first rectangle is copied. With
    // 300 letters cut to 255, both calls must report the same one.
    const QRect cut = box;
    Compass.TextLowerLeft(std::string(300, 'i'));
    EXPECT_EQ(box, cut);
}

// The picture is one pixel wider and higher than the 330-pixel square, so the copy is a slight
// stretch. It must keep the original colours without blending, and the given name gets ".PNG"
// added.
TEST_F(CompassTest, SaveImageWrites331SquarePixelsStretchedFromTheWindow) {
    TempWorkDir dir;
    InitProgramSquare();
    Compass.PlotFilledBox(-40, 60, 4, clr::Red);
    Compass.PlotAngleMarker(30, clr::Yellow);
    Compass.SaveImageToFile("Compass 2025-02-03 07-04-09");
    QImage png(QString::fromStdString((dir.Path() / "Compass 2025-02-03 07-04-09.PNG").string()));
    ASSERT_FALSE(png.isNull());
    ASSERT_EQ(png.size(), QSize(331, 331));
    EXPECT_EQ(FromRgb(png.pixel(0, 0)), clr::White);
    EXPECT_EQ(FromRgb(png.pixel(330, 330)), clr::White);
    EXPECT_EQ(FromRgb(png.pixel(165, 5)), clr::White);
    // The radius-128 circle crosses the vertical axis at window row 168 - 128 = 40, which is row
    // 37 of the square.
    EXPECT_EQ(FromRgb(png.pixel(165, 37)), clr::Grid);
    EXPECT_EQ(FromRgb(png.pixel(20, 40)), clr::Black);
    // Every picture pixel comes from the window pixels its area covers.
    const double scale = 330.0 / 331.0;
    for (int y = 0; y < 331; ++y)
        for (int x = 0; x < 331; ++x) {
            const TColor p = FromRgb(png.pixel(x, y));
            bool found = false;
            // Picture row y covers the window rows from y * scale to (y + 1) * scale. Row 1 covers
            // 0.997 to 1.994, so rows 0 and 1 are tried. The limit of 329 keeps the last picture
            // row inside the square even if the product is rounded up.
            for (int sy = int(y * scale); sy <= std::min(329, int(std::ceil((y + 1) * scale)) - 1); ++sy)
                for (int sx = int(x * scale); sx <= std::min(329, int(std::ceil((x + 1) * scale)) - 1); ++sx)
                    found = found || Win().Pixel(512 + sx, 3 + sy) == p;
            // A blended colour would match none of the covered window pixels, so this also rules
            // out smoothing.
            ASSERT_TRUE(found) << x << "," << y;
        }
}

// Saving without Init still has to produce a readable picture, here of one pixel, instead of
// throwing.
TEST_F(CompassTest, SaveBeforeInitWritesOneBlackPixel) {
    TempWorkDir dir;
    Compass.SaveImageToFile("empty");
    QImage png(QString::fromStdString((dir.Path() / "empty.PNG").string()));
    ASSERT_EQ(png.size(), QSize(1, 1));
    EXPECT_EQ(FromRgb(png.pixel(0, 0)), clr::Black);
}

TEST_F(CompassTest, SaveIntoAMissingFolderThrowsNamingTheFile) {
    TempWorkDir dir;
    InitProgramSquare();
    try {
        Compass.SaveImageToFile("nowhere/Compass 1");
        FAIL() << "no error";
    } catch (const ConsoleError& e) {
        // The message must hold the full name with the added extension, not just the text the
        // caller passed.
        EXPECT_NE(std::string(e.what()).find("nowhere/Compass 1.PNG"), std::string::npos) << e.what();
    }
}

// The result comes back through the two reference arguments. A quarter turn takes (1,0) to (0,1),
// and turning (1,1) by pi / 4 puts its whole length, the square root of 2, on the y axis.
TEST(Rotate, TurnsCounterClockwise) {
    const double pi = std::numbers::pi;
    const struct {
        double x, y, angle, wantX, wantY;
    } cases[] = {{1, 0, pi / 2, 0, 1},
                 {1, 0, pi, -1, 0},
                 {2, 3, 0, 2, 3},
                 {0, 1, -pi / 2, 1, 0},
                 {1, 1, pi / 4, 0, 1.4142135623730951}};
    for (const auto& k : cases) {
        // Starting from 99 exposes an output that was never written, since no case expects that
        // value.
        double rx = 99, ry = 99;
        Rotate(k.x, k.y, k.angle, rx, ry);
        // Pi has no exact double value, so a result that should be 0 comes out as a tiny remainder
        // and needs a tolerance.
        EXPECT_NEAR(rx, k.wantX, 1e-12) << k.angle;
        EXPECT_NEAR(ry, k.wantY, 1e-12) << k.angle;
    }
}

// A tie goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Not-a-number becomes 0, and
// infinities and values beyond 32 bits stop at the nearer end. The last two values lie close to
// the limits: 2147483646.6 rounds up to exactly Big and -2147483648.4 rounds to exactly Small.
TEST(RoundToPixel, HalvesToEvenAndClampsNonFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double v;
        int32_t want;
    } cases[] = {{2.5, 2},      {3.5, 4},          {-2.5, -2},          {-0.4, 0},
                 {159.68, 160}, {std::nan(""), 0}, {inf, Big},          {-inf, Small},
                 {1e10, Big},   {-1e10, Small},    {2147483646.6, Big}, {-2147483648.4, Small}};
    for (const auto& k : cases)
        EXPECT_EQ(RoundToPixel(k.v), k.want) << k.v;
}

namespace {

using Kind = CompassMark::Kind;

// A compass placed on a canvas of its own, with a blip at 250 pixels per unit behind it.
struct Placed {
    // Init hands the compass the address of this object's own canvas, so a copied Placed would
    // still draw on the canvas of the first.
    Placed() {
        Compass.Init(&canvas, 0, 0, 330);
        Compass.CompassScale = 250;
    }
    Canvas canvas{340, 340, clr::SkyBlue};
    TCompass Compass;
};

} // namespace

// Every row pairs a mark with the direct TCompass call it should amount to. At scale 250 the
// position (0.3, 0.2) becomes (75, 50) and 0.04 becomes 10. The rows for non-sensor marks with an
// empty zoom show that those kinds use the scale already held by the compass and not the one
// passed in.
TEST(CompassMarks, EachKindIsDrawnInItsShapeAndColour) {
    const struct {
        CompassMark mark;
        CompassZoom zoom;
        void (*draw)(TCompass&);
    } cases[] = {
        {{Kind::InitCompass}, {}, [](TCompass& c) { c.Init(c.C_Form, 0, 0, 330); }},
        {{Kind::Redraw}, {}, [](TCompass& c) { c.Redraw(); }},
        {{Kind::EraseBlip, 0.3, 0.2}, {}, [](TCompass& c) { c.PlotPoint(75, 50, 1, clr::Black); }},
        {{Kind::Blip, 0.3, 0.2}, {250}, [](TCompass& c) { c.PlotPoint(75, 50, 1, clr::White); }},
        {{Kind::AnalysedBlip, 0.3, 0.2}, {250}, [](TCompass& c) { c.PlotPoint(75, 50, 1, clr::Aqua); }},
        {{Kind::RimPass, 0.3, 0.2}, {}, [](TCompass& c) { c.DrawCircle(75, 50, 2, clr::Red); }},
        {{Kind::FarthestPoint, 0.04, -0.04}, {}, [](TCompass& c) { c.PlotFilledBox(10, -10, 2, clr::Aqua); }},
        {{Kind::MinorAxisSample, -0.1, 0}, {}, [](TCompass& c) { c.PlotFilledBox(-25, 0, 2, clr::Lime); }},
        // 2.5 pixels: halves go to the even neighbour.
        {{Kind::TurnedMinorAxis, 0, 0.01}, {}, [](TCompass& c) { c.PlotPoint(0, 2, 1, clr::Red); }},
        {{Kind::PrecessionAngle, 0, 0, -162.5}, {}, [](TCompass& c) { c.PlotAngleMarker(-162.5, clr::Red); }},
        // "Cal Zero": 2 pixels per count, 10 enlarged, whatever the compass scale.
        {{Kind::SensorNorth, 0, 5}, {}, [](TCompass& c) { c.PlotFilledBox(0, 10, 3, clr::Fuchsia); }},
        {{Kind::SensorSouth, 0, -5}, {250, true}, [](TCompass& c) { c.PlotFilledBox(0, -50, 3, clr::Aqua); }},
        {{Kind::SensorEast, 5, 0}, {}, [](TCompass& c) { c.PlotFilledBox(10, 0, 3, clr::Yellow); }},
        {{Kind::SensorWest, -170, 0}, {}, [](TCompass& c) { c.PlotFilledBox(-340, 0, 3, clr::Red); }},
    };
    for (const auto& k : cases) {
        // Both objects start out identical and are made anew for each row, so a difference in the
        // images comes from that row's mark.
        Placed marked, drawn;
        PlotMark(marked.Compass, k.mark, k.zoom);
        k.draw(drawn.Compass);
        EXPECT_TRUE(SameImage(marked.canvas, drawn.canvas)) << "kind " << static_cast<int>(k.mark.What);
    }
    Placed p;
    // The enlarge flag moves the sensor scale between 2 and 10 but must leave the compass scale at
    // 250, since sensor marks have a scale of their own.
    for (const bool enlarge : {false, true}) {
        PlotMark(p.Compass, {Kind::SensorEast, 1, 0}, {250, enlarge});
        EXPECT_EQ(p.Compass.CalibrationScale, enlarge ? 10 : 2);
        EXPECT_EQ(p.Compass.CompassScale, 250);
    }
}

// A blip sets CompassScale from the zoom, four times as large when enlarged: 250 becomes 1000 and
// 0.01 then lies 10 pixels out. The position is multiplied by that scale and rounded, as in 250 /
// 3 = 83.3, which gives 83.
TEST(CompassMarks, ABlipTakesUpTheZoomsScale) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        CompassZoom zoom;
        double posNS;
        int32_t scale, y;
    } cases[] = {
        {{250}, 1.0 / 3, 250, 83},
        {{100}, 1, 100, 100},
        {{250}, 0.01, 250, 2}, // 2.5 and 3.5 pixels: halves go to the even neighbour
        {{350}, 0.01, 350, 4},
        {{250, true}, 0.01, 1000, 10},
        {{0}, 0.5, 0, 0}, // a box that is no number reads as 0: every blip on the centre
        // Enlarged beyond the 32-bit range the scale stops at its ends, and so do the pixels.
        {{Big, true}, -0.008, Big, -17179869},
        {{Small, true}, -0.008, Small, 17179869},
        {{250, true}, -1e300, 1000, Small},
        {{250}, nan, 250, 0}, // a position that is no number is drawn on the centre
    };
    for (const auto& k : cases) {
        Placed marked, drawn;
        PlotMark(marked.Compass, {Kind::Blip, 0, k.posNS}, k.zoom);
        drawn.Compass.PlotPoint(0, k.y, 1, clr::White);
        // The scale is checked besides the image because blips millions of pixels away leave no
        // trace on the canvas.
        EXPECT_EQ(marked.Compass.CompassScale, k.scale) << k.zoom.Scale;
        EXPECT_TRUE(SameImage(marked.canvas, drawn.canvas)) << k.zoom.Scale << " " << k.posNS;
    }
}

// With Persistence off the previous blip is painted black where it was drawn, at the scale it was drawn
// with; a new scale applies from the new blip on.
TEST(CompassMarks, ThePreviousBlipIsErasedAtTheScaleItWasDrawnWith) {
    // The first blip lands at 0.2 * 250 = 50. The next three marks all carry zoom 500, yet the
    // erasure must still use 250 and hit 50; at 500 it would black out 100 and leave the old blip
    // standing.
    Placed marked, drawn;
    PlotMark(marked.Compass, {Kind::Blip, 0, 0.2}, {250});
    for (const CompassMark& m : {CompassMark{Kind::EraseBlip, 0, 0.2}, {Kind::Redraw}, {Kind::Blip, 0, 0.3}})
        PlotMark(marked.Compass, m, {500});
    drawn.Compass.PlotPoint(0, 50, 1, clr::White);
    drawn.Compass.PlotPoint(0, 50, 1, clr::Black);
    drawn.Compass.Redraw();
    // The new blip is the first mark to use the new scale: 0.3 * 500 = 150.
    drawn.Compass.PlotPoint(0, 150, 1, clr::White);
    EXPECT_EQ(marked.Compass.CompassScale, 500);
    EXPECT_TRUE(SameImage(marked.canvas, drawn.canvas));
}
