#include "display/u_compass.h"

#include "util/rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr long double Pi = TCompass::TwoPi / 2;

// The marks' sizes: half-widths of squares, the radius of the rim circle.
constexpr int32_t BlipSize = 1;
constexpr int32_t SensorBoxSize = 3;
constexpr int32_t EllipseBoxSize = 2;
constexpr int32_t RimCircleRadius = 2;
constexpr int32_t EnlargeFactor = 4;
constexpr int32_t CalibrationScaleNormal = 2;
constexpr int32_t CalibrationScaleEnlarged = 10;

// Centre plus offset can leave the 32-bit range; such a pixel is far off the window either way.
int32_t Px(int64_t v) {
    return int32_t(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A scale times 4 can leave the 32-bit range; it stops at the range's ends instead.
int32_t ZoomedScale(const CompassZoom& zoom) {
    const int64_t scale = zoom.Enlarge ? int64_t(zoom.Scale) * EnlargeFactor : zoom.Scale;
    return Px(scale);
}

long double Phi(int i) {
    return static_cast<long double>(i) / 100 * TCompass::TwoPi;
}

// The 101 points of every circle lie at the same angles: their cosines and sines are worked out once,
// which halves the cost of the grid that is redrawn with every report while "Persistence" is off.
struct CircleTable {
    long double Cos[101];
    long double Sin[101];
    CircleTable() {
        for (int i = 0; i <= 100; ++i) {
            Cos[i] = std::cos(Phi(i));
            Sin[i] = std::sin(Phi(i));
        }
    }
};

const CircleTable& Circle() {
    static const CircleTable table;
    return table;
}

// The grid is the same set of whole-pixel offsets from the centre at every redraw (once per report
// while "Persistence" is off): they are rounded once. Rounding a long double is most of a redraw.
constexpr int32_t GridRadii[] = {4, 32, 64, 96, 128, 160};
constexpr int GridCircles = 6;
constexpr int GridSpokes = 20;

struct GridTable {
    int32_t CircleX[GridCircles][101];
    int32_t CircleY[GridCircles][101];
    int32_t Spoke[GridSpokes][4]; // x1, y1, x2, y2 from the centre, y up
    GridTable() {
        const CircleTable& t = Circle();
        for (int k = 0; k < GridCircles; ++k)
            for (int i = 0; i <= 100; ++i) {
                CircleX[k][i] = RoundReal(GridRadii[k] * t.Cos[i]);
                CircleY[k][i] = RoundReal(GridRadii[k] * t.Sin[i]);
            }
        const auto spoke = [this](int n, double angle, double rStart, double rStop) {
            const long double cs = std::cos(static_cast<long double>(angle));
            const long double sn = std::sin(static_cast<long double>(angle));
            Spoke[n][0] = RoundReal(rStart * cs);
            Spoke[n][1] = RoundReal(rStart * sn);
            Spoke[n][2] = RoundReal(rStop * cs);
            Spoke[n][3] = RoundReal(rStop * sn);
        };
        for (int i = 0; i <= 15; ++i)
            spoke(i, static_cast<double>(i * 0.0625L * TCompass::TwoPi), 32, 160);
        for (int i = 0; i <= 3; ++i)
            spoke(16 + i, static_cast<double>(i * Pi / 2), 4, 32);
    }
};

const GridTable& Grid() {
    static const GridTable table;
    return table;
}

} // namespace

void TCompass::Init(Canvas* Form, int32_t X, int32_t Y, int32_t Size) {
    C_Form = Form;
    C_Left = X;
    C_Top = Y;
    C_Size = Size;
    C_Center_X = Px(int64_t(Size / 2) + C_Left);
    C_Center_Y = Px(int64_t(Size / 2) + C_Top);
    if (!C_Form)
        return;
    // Pen style solid and auto-redraw need no setting here: the canvas has no other styles and keeps
    // its pixels.
    C_Form->BrushColor = clr::Black;
    C_Form->PenColor = clr::White;
    C_Form->Rectangle(C_Left, C_Top, Px(int64_t(C_Left) + C_Size), Px(int64_t(C_Top) + C_Size));
    Redraw();
}

void TCompass::Redraw() {
    if (!C_Form)
        return;
    Canvas& c = *C_Form;
    const GridTable& g = Grid();
    const int64_t cx = C_Center_X, cy = C_Center_Y;
    // Five grid rings and the white rim, as DrawCircle draws them.
    for (int k = 0; k < GridCircles; ++k) {
        c.PenColor = k + 1 < GridCircles ? clr::Grid : clr::White;
        c.MoveTo(Px(cx + GridRadii[k]), C_Center_Y);
        for (int i = 0; i <= 100; ++i)
            c.LineTo(Px(cx + g.CircleX[k][i]), Px(cy - g.CircleY[k][i]));
    }
    // Sixteen spokes outside the inner ring, four inside, as DrawRadialLine draws them.
    c.PenColor = clr::Grid;
    for (const auto& s : g.Spoke)
        c.Line(Px(cx + s[0]), Px(cy - s[1]), Px(cx + s[2]), Px(cy - s[3]));
}

void TCompass::DrawCircle(int32_t R, TColor Color) {
    if (!C_Form)
        return;
    Canvas& c = *C_Form;
    c.PenColor = Color;
    c.MoveTo(Px(int64_t(C_Center_X) + R), C_Center_Y);
    const CircleTable& t = Circle();
    for (int i = 0; i <= 100; ++i)
        c.LineTo(Px(int64_t(C_Center_X) + RoundReal(R * t.Cos[i])),
                 Px(int64_t(C_Center_Y) - RoundReal(R * t.Sin[i])));
}

void TCompass::DrawCircle(int32_t XX, int32_t YY, int32_t R, TColor Color) {
    if (!C_Form)
        return;
    Canvas& c = *C_Form;
    c.PenColor = Color;
    c.MoveTo(Px(int64_t(C_Center_X) + R + XX), Px(int64_t(C_Center_Y) - YY));
    const CircleTable& t = Circle();
    for (int i = 0; i <= 100; ++i)
        c.LineTo(Px(int64_t(C_Center_X) + RoundReal(XX + R * t.Cos[i])),
                 Px(int64_t(C_Center_Y) - RoundReal(YY + R * t.Sin[i])));
}

void TCompass::PlotPoint(int32_t X, int32_t Y, int32_t Size, TColor Color) {
    if (!C_Form)
        return;
    Canvas& c = *C_Form;
    c.PenColor = Color;
    const int64_t x = int64_t(C_Center_X) + X;
    const int64_t y = int64_t(C_Center_Y) - Y;
    c.Rectangle(Px(x - Size), Px(y - Size), Px(x + Size), Px(y + Size));
}

void TCompass::PlotFilledBox(int32_t X, int32_t Y, int32_t Size, TColor Color) {
    if (!C_Form)
        return;
    Canvas& c = *C_Form;
    c.PenColor = Color;
    if (Size < 0)
        return;
    const int64_t x = int64_t(C_Center_X) + X;
    const int64_t y = int64_t(C_Center_Y) - Y;
    // Rectangle I outlines the pixels at "ring" I round the point (ring of a column: x - col for
    // columns left of x, col - x + 1 for the others; a pixel's ring is the larger of its two). Rectangles
    // larger than every ring on the canvas only paint interiors that smaller ones overpaint, and ones
    // smaller than every ring miss the canvas, so the loop is limited to the rings the canvas holds: a
    // huge Size costs at most one rectangle per ring on the canvas.
    const auto ringRange = [](int64_t centre, int64_t extent) {
        const auto ring = [centre](int64_t p) { return p < centre ? centre - p : p - centre + 1; };
        const int64_t nearest = centre <= 0 ? ring(0) : centre >= extent ? ring(extent - 1) : 1;
        return std::pair{nearest, std::max(ring(0), ring(extent - 1))};
    };
    if (c.Width() <= 0 || c.Height() <= 0)
        return;
    const auto [minRingX, maxRingX] = ringRange(x, c.Width());
    const auto [minRingY, maxRingY] = ringRange(y, c.Height());
    const int64_t first = std::min<int64_t>(Size, std::max(maxRingX, maxRingY));
    const int64_t last = std::max(minRingX, minRingY);
    for (int64_t i = first; i >= last && i >= 0; --i)
        c.Rectangle(Px(x - i), Px(y - i), Px(x + i), Px(y + i));
}

void TCompass::DrawRadialLine(double Angle, double RStart, double RStop, TColor Color) {
    if (!C_Form)
        return;
    Canvas& c = *C_Form;
    c.PenColor = Color;
    const long double cs = std::cos(static_cast<long double>(Angle));
    const long double sn = std::sin(static_cast<long double>(Angle));
    c.Line(Px(int64_t(C_Center_X) + RoundReal(RStart * cs)), Px(int64_t(C_Center_Y) - RoundReal(RStart * sn)),
           Px(int64_t(C_Center_X) + RoundReal(RStop * cs)), Px(int64_t(C_Center_Y) - RoundReal(RStop * sn)));
}

void TCompass::PlotAngleMarker(double Angle, TColor Color) {
    const long double a = Angle * Pi / 180;
    const int32_t x = RoundReal(160 * std::cos(a));
    const int32_t y = RoundReal(160 * std::sin(a));
    DrawCircle(x, y, 4, Color);
}

void TCompass::TextLowerLeft(const std::string& Txt) {
    if (!C_Form)
        return;
    Canvas& c = *C_Form;
    c.FontColor = clr::White;
    c.FontSize = 10;
    // A byte string holds at most 255 characters.
    c.TextOut(Px(int64_t(C_Left) + 2), Px(int64_t(C_Top) + 2), Txt.substr(0, 255));
}

void TCompass::SaveImageToFile(const std::string& ToFileName) {
    // Before the first Init the square is empty and the picture one black pixel.
    const int64_t side = std::clamp<int64_t>(int64_t(C_Size) + 1, 0, std::numeric_limits<int32_t>::max());
    const int n = int(side);
    Canvas png(n, n, clr::Black);
    if (C_Form)
        png.CopyRect(QRect(0, 0, n, n), *C_Form, QRect(C_Left, C_Top, C_Size, C_Size));
    SaveCanvasPng(png, ToFileName + ".PNG");
}

void PlotMark(TCompass& compass, const CompassMark& mark, const CompassZoom& zoom) {
    using Kind = CompassMark::Kind;
    const auto at = [](int32_t scale, double pos) { return RoundToPixel(scale * pos); };
    const int32_t x = at(compass.CompassScale, mark.PosEW);
    const int32_t y = at(compass.CompassScale, mark.PosNS);
    const auto blip = [&](TColor color) {
        compass.CompassScale = ZoomedScale(zoom);
        compass.PlotPoint(at(compass.CompassScale, mark.PosEW), at(compass.CompassScale, mark.PosNS),
                          BlipSize, color);
    };
    const auto sensor = [&](TColor color) {
        compass.CalibrationScale = zoom.Enlarge ? CalibrationScaleEnlarged : CalibrationScaleNormal;
        compass.PlotFilledBox(at(compass.CalibrationScale, mark.PosEW),
                              at(compass.CalibrationScale, mark.PosNS), SensorBoxSize, color);
    };
    switch (mark.What) {
    case Kind::InitCompass:
        compass.Init(compass.C_Form, compass.C_Left, compass.C_Top, compass.C_Size);
        break;
    case Kind::Redraw:
        compass.Redraw();
        break;
    case Kind::EraseBlip:
        compass.PlotPoint(x, y, BlipSize, clr::Black);
        break;
    case Kind::Blip:
        blip(clr::White);
        break;
    case Kind::AnalysedBlip:
        blip(clr::Aqua);
        break;
    case Kind::RimPass:
        compass.DrawCircle(x, y, RimCircleRadius, clr::Red);
        break;
    case Kind::FarthestPoint:
        compass.PlotFilledBox(x, y, EllipseBoxSize, clr::Aqua);
        break;
    case Kind::MinorAxisSample:
        compass.PlotFilledBox(x, y, EllipseBoxSize, clr::Lime);
        break;
    case Kind::TurnedMinorAxis:
        compass.PlotPoint(x, y, BlipSize, clr::Red);
        break;
    case Kind::PrecessionAngle:
        compass.PlotAngleMarker(mark.Angle, clr::Red);
        break;
    case Kind::SensorNorth:
        sensor(clr::Fuchsia);
        break;
    case Kind::SensorSouth:
        sensor(clr::Aqua);
        break;
    case Kind::SensorEast:
        sensor(clr::Yellow);
        break;
    case Kind::SensorWest:
        sensor(clr::Red);
        break;
    }
}
