// The suspension's and the sensors' strip of the picture: window by window, the minor axis's slope and
// the swing's rate against its direction (0..180 degrees, a swing and its reverse being one), and the
// angle's wobble, with the fitted curves.
#include "report_chart_orientation.h"

#include "report_chart_draw.h"
#include "util/physics.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPen>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace report {

namespace {

using namespace chartdraw;

// Paints the three plots that set window results against the swing's direction.
// DrawOrientationCharts turns the report's windows and fits into lists of Point, with degrees as
// X, and hands each plot its dots, larger dots and curve. Each OrientationPanel first settles its
// value scale with Range, then paints frame and grid, then the data clipped to that frame.
// OrientationFrame alone decides where a plot sits, so a change there moves grid, labels and data
// together.
struct Point {
    double X, Y;
};

// The value range that holds the curve and all but the wildest 2 % of the points on each side.
std::pair<double, double> Range(std::vector<double> points, const std::vector<Point>& curve) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    if (!points.empty()) {
        std::sort(points.begin(), points.end());
        // Whole-number division: below 50 points nothing is cut, while 200 points lose 4 on each
        // side, leaving points[4] and points[195] as the limits.
        const size_t cut = points.size() / 50;
        lo = points[cut];
        hi = points[points.size() - 1 - cut];
    }
    // The curve is never trimmed, so the whole fitted line stays inside the scale even where it
    // runs beyond the points.
    for (const Point& c : curve) {
        lo = std::min(lo, c.Y);
        hi = std::max(hi, c.Y);
    }
    // Y divides by hi - lo, so an empty or flat set is opened up here. A single value 5 becomes
    // 4..6, and no data at all gives -1..1, before the padding.
    if (!(hi > lo)) {
        const double mid = std::isfinite(lo) ? lo : 0.0;
        lo = mid - 1.0;
        hi = mid + 1.0;
    }
    const double pad = 0.08 * (hi - lo);
    return {lo - pad, hi + pad};
}

class OrientationPanel {
public:
    OrientationPanel(QPainter& p, const QRectF& frame, const QString& title, const QString& axisTitle)
        : p_(p), frame_(frame), title_(title), axisTitle_(axisTitle) {}

    void Draw(const std::vector<Point>& dots, const QColor& dotColour, double dotSize,
              const std::vector<Point>& bigDots, const std::vector<Point>& curve,
              const std::optional<double>& longAxis) {
        std::vector<double> values;
        for (const auto* set : {&dots, &bigDots})
            for (const Point& d : *set)
                values.push_back(d.Y);
        // The scale has to be set before Frame, because the grid and every later call of Y use lo_
        // and hi_.
        std::tie(lo_, hi_) = Range(values, curve);
        Frame();
        // Frame writes its labels outside the plot, so the clip starts only after it. Dots cut
        // from the scale by Range map beyond the frame and would otherwise spill over the titles
        // and the neighbouring plots.
        p_.save();
        p_.setClipRect(frame_);
        if (longAxis) {
            p_.setPen(QPen(TheoryGreen, 1.4, Qt::DashLine));
            p_.drawLine(QPointF(X(*longAxis), frame_.top()), QPointF(X(*longAxis), frame_.bottom()));
        }
        p_.setPen(Qt::NoPen);
        p_.setBrush(dotColour);
        for (const Point& d : dots)
            p_.drawEllipse(QPointF(X(d.X), Y(d.Y)), dotSize, dotSize);
        p_.setBrush(WindowPurple);
        for (const Point& d : bigDots)
            p_.drawEllipse(QPointF(X(d.X), Y(d.Y)), 4.0, 4.0);
        // drawPath fills with the current brush, so without this the curve would enclose a purple
        // area.
        p_.setBrush(Qt::NoBrush);
        if (!curve.empty()) {
            QPainterPath path(QPointF(X(curve.front().X), Y(curve.front().Y)));
            for (const Point& c : curve)
                path.lineTo(X(c.X), Y(c.Y));
            p_.setPen(QPen(FitRed, 1.8));
            p_.drawPath(path);
        }
        p_.restore();
    }

private:
    double X(double deg) const { return frame_.left() + deg / 180.0 * frame_.width(); }
    // Painter coordinates grow downwards, hence the subtraction from the bottom: with a scale of
    // 0..10, the value 2.5 lands a quarter of the height above the lower edge.
    double Y(double v) const { return frame_.bottom() - (v - lo_) / (hi_ - lo_) * frame_.height(); }

    void Frame() {
        p_.fillRect(frame_, Qt::white);
        // For the empty scale -1.16..1.16 the raw step is 0.58, which becomes 0.5; k then runs
        // from -2 to 2 and labels -1, -0.5, 0, 0.5 and 1.
        const double step = NiceStep(hi_ - lo_, 4);
        // Counted in whole steps: no rounding creeps in along the scale.
        for (auto k = static_cast<int64_t>(std::ceil(lo_ / step)); k * step <= hi_; ++k) {
            const double v = static_cast<double>(k) * step;
            p_.setPen(QPen(GridGrey, 1));
            p_.drawLine(QPointF(frame_.left(), Y(v)), QPointF(frame_.right(), Y(v)));
            p_.setPen(TextBlack);
            const double shown = std::fabs(v) < step * 1e-6 ? 0.0 : v;
            p_.drawText(QRectF(frame_.left() - 62, Y(v) - 8, 56, 16), Qt::AlignRight | Qt::AlignVCenter,
                        QString::fromStdString(fmt::format("{:g}", shown)));
        }
        for (int deg = 0; deg <= 180; deg += 30) {
            p_.setPen(QPen(GridGrey, 1));
            p_.drawLine(QPointF(X(deg), frame_.top()), QPointF(X(deg), frame_.bottom()));
            p_.setPen(TextBlack);
            p_.drawText(QRectF(X(deg) - 24, frame_.bottom() + 4, 48, 16), Qt::AlignCenter,
                        QString::fromStdString(fmt::format("{}\u00b0", deg)));
        }
        p_.setPen(QPen(QColor(150, 150, 150), 1));
        p_.drawRect(frame_);
        p_.setPen(TextBlack);
        p_.drawText(QRectF(frame_.left(), frame_.top() - 22, frame_.width(), 18), Qt::AlignCenter, title_);
        DrawRotatedText(p_, QRectF(frame_.left() - 88, frame_.top(), 22, frame_.height()), axisTitle_);
    }

    QPainter& p_;
    QRectF frame_;
    QString title_, axisTitle_;
    double lo_ = 0, hi_ = 1;
};

} // namespace

QRectF OrientationFrame(const QRect& area, int panel) {
    // The margins hold text drawn outside the frame: the axis title starts 88 to its left, the
    // plot title 22 above it under the strip's caption, and the degree labels end 20 below it. Gap
    // has to fit the next plot's axis title and scale labels as well.
    constexpr double Left = 96, Right = 40, Gap = 120, Above = 40, Below = 40;
    // An area 1200 wide leaves 824 for three plots, about 274.7 each, so the second frame starts
    // about 490.7 from the area's left edge.
    const double width = (area.width() - Left - Right - (OrientationPanels - 1) * Gap) / OrientationPanels;
    return {area.left() + Left + panel * (width + Gap), area.top() + Above, width,
            area.height() - Above - Below};
}

void DrawOrientationCharts(QPainter& p, const QRect& area, const RunReport& r) {
    const SuspensionFit& f = r.Suspension;
    // Font, pen, brush and hints change below; the closing restore gives the caller its painter
    // back as it was.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    p.setFont(font);

    // Dividing inside the loop means that with no windows the mean stays 0 and nothing is divided
    // by zero.
    double meanA = 0;
    for (const SuspensionWindow& w : f.Points)
        meanA += w.A / static_cast<double>(f.Points.size());
    // Without a significant fit the dashed axis line is left out of the first two plots, though
    // their curves are still drawn.
    const std::optional<double> axis = f.Significant() ? std::optional<double>(f.AxisDeg) : std::nullopt;

    // The minor axis's slope: each window, and drift plus the fitted law at the mean amplitude.
    std::vector<Point> slopes, law;
    for (const SuspensionWindow& w : f.Points)
        slopes.push_back({w.ThetaDeg, w.MinorRate});
    for (int deg = 0; deg <= 180; deg += 2)
        law.push_back({static_cast<double>(deg), f.MinorRateAt(deg, meanA, r.PeriodS)});

    // The rate: each window, the means of 15-degree bins, and what the bin's ellipse gives: the
    // corrected rate plus its Airy turn (in the plane's frame) and the suspension's own turn.
    std::array<double, DirectionBins> n{}, rate{}, a{}, b{}, theta{};
    std::vector<Point> rates, binned, expected;
    for (const SuspensionWindow& w : f.Points) {
        rates.push_back({w.ThetaDeg, w.Rate});
        // The index is used unchecked, so DirectionBin must give 0..DirectionBins - 1 for every
        // window's direction.
        const int i = DirectionBin(w.ThetaDeg);
        n[i] += 1;
        rate[i] += w.Rate;
        a[i] += w.A;
        b[i] += w.B;
        theta[i] += w.ThetaDeg;
    }
    for (int i = 0; i < DirectionBins; ++i) {
        // An empty bin would give 0/0. Skipping it leaves no purple dot, and the red curve joins
        // the bins on either side directly.
        if (n[i] == 0)
            continue;
        // The dot sits at the mean direction of the bin's own windows, not at the bin's centre:
        // windows at 31, 33 and 38 degrees are drawn at 34.
        const double t = theta[i] / n[i], ai = a[i] / n[i], bi = b[i] / n[i];
        binned.push_back({t, rate[i] / n[i]});
        // This offset is added to b for the Airy term only; the suspension's term takes the bin's
        // mean b as it is.
        const double frame = physics::TurningFrameMinor_mm(ai, r.Fit.Rate, r.PeriodS);
        expected.push_back(
            {t, r.Corrected.Rate + physics::AiryRate_degPerHour(ai, bi + frame, r.LengthM, r.PeriodS) +
                    physics::AnisotropyRate_degPerHour(f.DTT, ai, bi, r.PeriodS, t, f.AxisDeg)});
    }

    // The angle's wobble: the bins' mean and the fitted harmonics.
    const WobbleFit& w = r.Wobble;
    std::vector<Point> wobbleBins, wobble;
    // Without enough data both lists stay empty, and the third plot shows just its frame and the
    // fallback scale.
    if (w.Enough) {
        for (const WobbleFit::Bin& b : w.Bins)
            wobbleBins.push_back({b.ThetaDeg, b.WobbleDeg});
        for (int deg = 0; deg <= 180; deg += 2)
            wobble.push_back({static_cast<double>(deg), w.At(deg)});
    }

    // The background has to come before the plots, as it covers the whole strip.
    p.fillRect(area, QColor(246, 246, 246));
    p.setPen(TextBlack);
    p.drawText(QRectF(area.left(), area.top() + 2, area.width(), 16), Qt::AlignCenter,
               "Against the swing's direction (deg ccw from east), window by window; red: the fitted "
               "suspension and the Hall sensors' wobble, green dashes: the suspension's long axis");
    OrientationPanel(p, OrientationFrame(area, 0), "Minor axis's slope, drag's share taken out",
                     "db/dt (mm/h)")
        .Draw(slopes, DataBlue, 2.2, {}, law, axis);
    OrientationPanel(p, OrientationFrame(area, 1), "Rate: windows (blue), 15\u00b0 bins (purple)",
                     "rate (deg/h)")
        .Draw(rates, DataBlue, 2.2, binned, expected, axis);
    // No axis is passed, since the dashed line belongs to the suspension; the bins go in as the
    // larger dots.
    OrientationPanel(p, OrientationFrame(area, 2), "Angle's wobble: bins, 2\u03b8 and 4\u03b8 fit",
                     "angle less its line (deg)")
        .Draw({}, DataBlue, 2.2, wobbleBins, wobble, std::nullopt);
    p.restore();
}

} // namespace report
