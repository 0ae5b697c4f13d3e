// The pulls' histograms against the unit normal, a panel a quantity, drawn with QPainter.
#include "display/canvas.h"
#include "support/pull_study.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace pull {

namespace {

constexpr int PanelWidth = 520, PanelHeight = 360, Margin = 48;
constexpr double Low = -5.0, High = 5.0, BinWidth = 0.5;
// (5 - -5) / 0.5 = 20 bins.
constexpr int Bins = static_cast<int>((High - Low) / BinWidth);
const QColor IdealColour(90, 140, 210), CentreColour(240, 170, 60);

double NormalShare(double lo, double hi) {
    return 0.5 * (std::erf(hi / std::sqrt(2.0)) - std::erf(lo / std::sqrt(2.0)));
}

void DrawPanel(QPainter& g, const QRect& box, const std::vector<RunResult>& runs, Quantity q) {
    // Pulls beyond the ends go into the end bins, drawn hatched; the centre drive's runs on top.
    std::vector<int> count(Bins, 0), centre(Bins, 0);
    int n = 0;
    const std::optional<sim::DriveKind> counted = CountedDrive(q);
    for (const RunResult& r : runs)
        if (r.Pulls[q].Present && (!counted || r.P.Drive == *counted)) {
            // A pull of 5 would give bin 20, one past the end, so v stays just below High. An
            // infinite Value(), from a stated error that is not positive, lands in the last bin
            // too.
            const double v = std::clamp(r.Pulls[q].Value(), Low, High - 1e-9);
            // A pull of 0.3 gives 5.3 / 0.5 = 10.6, cut to bin 10.
            const auto bin = static_cast<size_t>((v - Low) / BinWidth);
            ++count[bin];
            // The comparison adds 1 or 0, so count less centre is what the ideal drive's runs put
            // into the bin.
            centre[bin] += r.P.Drive == sim::DriveKind::Centre;
            ++n;
        }
    // The caption's figures come from the unclamped pulls: one of 8 enters the mean as 8, though
    // it is drawn in the last bin.
    const PullStats s = Stats(runs, q, counted);
    const QRect plot = box.adjusted(Margin, Margin, -12, -Margin);
    const double expectedPeak = n * NormalShare(-BinWidth / 2, BinWidth / 2);
    // Room for the tallest bar and for the curve's peak with 15 % to spare. The floor of 1 keeps
    // y() from dividing by zero when no run has this pull.
    const double top = std::max(
        {1.0, expectedPeak * 1.15, static_cast<double>(*std::max_element(count.begin(), count.end()))});
    auto x = [&](double v) { return plot.left() + (v - Low) / (High - Low) * plot.width(); };
    // Image rows grow downwards, so a count of 0 maps to the plot's bottom and a count of top to
    // its upper edge.
    auto y = [&](double c) { return plot.bottom() - c / top * plot.height(); };

    g.setPen(Qt::black);
    g.drawText(box.adjusted(0, 6, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
               QString::fromStdString(
                   fmt::format("{}: {} runs, mean {:+.2f}, RMS {:.2f}, within 1: {:.0f} %, "
                               "within 2: {:.0f} %",
                               QuantityNames[q], n, s.Mean, s.Rms, 100 * s.Within1, 100 * s.Within2)));
    for (int b = 0; b < Bins; ++b) {
        const auto i = static_cast<size_t>(b);
        const double left = x(Low + b * BinWidth), right = x(Low + (b + 1) * BinWidth);
        const QRectF ideal(QPointF(left, y(count[i] - centre[i])), QPointF(right, y(0)));
        const QRectF onTop(QPointF(left, y(count[i])), QPointF(right, y(count[i] - centre[i])));
        g.fillRect(ideal, IdealColour);
        g.fillRect(onTop, CentreColour);
        if (b == 0 || b == Bins - 1)
            g.fillRect(ideal.united(onTop), QBrush(Qt::white, Qt::BDiagPattern));
        g.setPen(QColor(40, 70, 120));
        g.drawRect(ideal.united(onTop));
    }
    // The unit normal's expectation per bin, as a curve.
    QPainterPath curve;
    for (int i = 0; i <= 200; ++i) {
        const double v = Low + (High - Low) * i / 200;
        // The share of a bin-wide window around v times n, which puts the curve in the bars'
        // units: at the middle of an inner bin it is that bin's expected count.
        const double c = n * NormalShare(v - BinWidth / 2, v + BinWidth / 2);
        if (i == 0)
            curve.moveTo(x(v), y(c));
        else
            curve.lineTo(x(v), y(c));
    }
    g.setPen(QPen(QColor(200, 30, 30), 2));
    g.drawPath(curve);
    g.setPen(Qt::black);
    g.drawLine(plot.bottomLeft(), plot.bottomRight());
    g.drawLine(plot.bottomLeft(), plot.topLeft());
    for (int v = static_cast<int>(Low); v <= static_cast<int>(High); ++v) {
        const double px = x(v);
        g.drawLine(QPointF(px, plot.bottom()), QPointF(px, plot.bottom() + 4));
        g.drawText(QRectF(px - 15, plot.bottom() + 5, 30, 16), Qt::AlignCenter, QString::number(v));
    }
    // A whole step that gives six intervals at the most: a top of 22.7 gives ceil(3.78) = 4, so
    // marks at 0, 4 and on to 20.
    const int step = std::max(1, static_cast<int>(std::ceil(top / 6)));
    for (int c = 0; c <= top; c += step) {
        g.drawLine(QPointF(plot.left() - 4, y(c)), QPointF(plot.left(), y(c)));
        g.drawText(QRectF(plot.left() - 34, y(c) - 8, 28, 16), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(c));
    }
    g.drawText(QRect(plot.left(), plot.bottom() + 20, plot.width(), 16), Qt::AlignHCenter,
               "(measured - truth) / stated error; ends hatched: beyond +-4.5");
}

} // namespace

std::string SaveHistograms(const std::vector<RunResult>& runs, const std::filesystem::path& png) {
    QImage image(2 * PanelWidth, 2 * PanelHeight + 24, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The scope ends the painter before the image is handed to SavePng.
        QPainter g(&image);
        g.setRenderHint(QPainter::Antialiasing);
        // Two panels a row in the order of Quantity: q = 2 is the left one of the lower row. The
        // 24 pixels below the panels are for the legend.
        for (int q = 0; q < 4; ++q)
            DrawPanel(g, QRect((q % 2) * PanelWidth, (q / 2) * PanelHeight, PanelWidth, PanelHeight), runs,
                      static_cast<Quantity>(q));
        g.setPen(Qt::black);
        g.drawText(
            QRect(0, 2 * PanelHeight, 2 * PanelWidth, 20), Qt::AlignCenter,
            "blue: ideal drive, orange: centre drive; red: the unit normal's expectation, which honest "
            "errors give");
    }
    return SavePng(image, png.string());
}

} // namespace pull
