// The run's time charts drawn as one picture and saved.
#include "report_chart.h"

#include "report_summary.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QSaveFile>
#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <new>

namespace report {

namespace {

constexpr int PlotLeft = 96;
constexpr int PlotRight = ChartWidth - 64; // room for a right-hand scale
constexpr int PlotWidth = PlotRight - PlotLeft;
constexpr int FirstPanelTop = 74;
constexpr int PanelCount = 5;
constexpr int PanelGap = 14;
constexpr int BottomSpace = 62;
constexpr int PanelHeight =
    (ChartHeight - FirstPanelTop - BottomSpace - (PanelCount - 1) * PanelGap) / PanelCount;

const QColor DataBlue(70, 120, 215);
const QColor FitRed(210, 30, 30);
const QColor TheoryGreen(20, 140, 60);
const QColor WindowPurple(120, 50, 160);
const QColor CorrectedCyan(0, 125, 140);
const QColor AiryOrange(235, 130, 0);
const QColor GridGrey(225, 225, 225);
const QColor GapShade(255, 228, 228);
const QColor TextBlack(20, 20, 20);

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

struct TimePoint {
    int64_t TimeMs = 0;
    double Value = 0;
};

// A straight line in data coordinates, drawn over the series.
struct Overlay {
    TimePoint From;
    TimePoint To;
    QPen Pen;
};

// A polyline of a few thousand points, broken where the time steps by more than BreakAboveMs.
struct Line {
    std::vector<TimePoint> Points;
    QPen Pen;
    int64_t BreakAboveMs = 0;
};

struct LegendEntry {
    QString Text;
    QPen Pen;
};

struct Panel {
    QString AxisTitle;
    const std::vector<Bucket>* Buckets = nullptr; // the decimated records
    QColor Color;
    double LineWidth = 1.2;
    std::vector<Line> Lines;
    // Lines on their own scale, labelled on the right in the colour of the first.
    std::vector<Line> RightLines;
    QString RightTitle;
    std::vector<Overlay> Overlays;
    std::vector<LegendEntry> Legend;
    QString EmptyText;
};

class TimeAxis {
public:
    TimeAxis(int64_t fromMs, int64_t toMs) : from_(fromMs), to_(std::max(toMs, fromMs + 1)) {}
    double X(int64_t t) const {
        return PlotLeft + static_cast<double>(t - from_) / static_cast<double>(to_ - from_) * PlotWidth;
    }
    int64_t From() const { return from_; }
    int64_t To() const { return to_; }

private:
    int64_t from_;
    int64_t to_;
};

// 1, 2 or 5 times a power of ten, giving about `count` steps over `range`.
double NiceStep(double range, double count) {
    const double raw = range / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    const double nice = norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10;
    return nice * magnitude;
}

int64_t TimeStep(int64_t spanMs) {
    constexpr int64_t S = 1000, M = 60 * S, H = 60 * M, D = 24 * H;
    static const int64_t steps[] = {S,      2 * S,  5 * S,  10 * S, 15 * S, 30 * S, M,     2 * M,
                                    5 * M,  10 * M, 15 * M, 30 * M, H,      2 * H,  3 * H, 6 * H,
                                    12 * H, D,      2 * D,  7 * D,  14 * D, 28 * D};
    for (int64_t s : steps)
        if (spanMs / s <= 8)
            return s;
    int64_t s = 28 * D;
    while (spanMs / s > 8)
        s *= 2;
    return s;
}

void DrawRotatedText(QPainter& p, const QRectF& box, const QString& text) {
    p.save();
    p.translate(box.center());
    p.rotate(-90);
    p.drawText(QRectF(-box.height() / 2, -box.width() / 2, box.height(), box.width()), Qt::AlignCenter, text);
    p.restore();
}

class ChartPainter {
public:
    ChartPainter(QImage& image, const Report& r) : p_(&image), r_(r), axis_(r.FromMs, r.ToMs) {
        p_.setRenderHint(QPainter::Antialiasing, true);
        p_.setRenderHint(QPainter::TextAntialiasing, true);
        font_ = QFont("DejaVu Sans");
        font_.setPixelSize(12);
        p_.setFont(font_);
    }

    void Title() {
        QFont big = font_;
        big.setPixelSize(19);
        big.setBold(true);
        p_.setFont(big);
        p_.setPen(TextBlack);
        const std::string title = fmt::format("Pendulum run {} to {} ({})", FormatTime(r_.FromMs),
                                              FormatTime(r_.ToMs), FormatDuration(r_.ToMs - r_.FromMs));
        p_.drawText(QRectF(0, 8, ChartWidth, 26), Qt::AlignCenter, Q(title));
        p_.setFont(font_);
        std::string sub =
            fmt::format("{} records, {} missing in {} gap{} (shaded)   Rate {:.3f} \u00b1 {}, {}   "
                        "Airy {:+.3f}, corrected {:.3f} \u00b1 {}",
                        r_.RecordCount, r_.Gaps.Missing, r_.Gaps.Count, r_.Gaps.Count == 1 ? "" : "s",
                        r_.Fit.Rate, FormatError(r_.Fit.StdError), SenseText(r_.Fit.Rate), r_.Airy.Rate,
                        r_.Corrected.Rate, FormatError(r_.Corrected.StdError));
        if (r_.Theory) {
            sub += fmt::format("   Theory {:.3f} at {:.2f}\u00b0", *r_.Theory, *r_.Options.LatitudeDeg);
            if (r_.Ratio)
                sub += fmt::format(", ratio {:.4f}", *r_.Ratio);
        } else if (r_.Implied) {
            sub += "   Latitude " + FormatLatitude(*r_.Implied);
        }
        p_.drawText(QRectF(0, 36, ChartWidth, 20), Qt::AlignCenter, Q(sub));
    }

    void DrawPanel(int index, const Panel& panel) {
        const QRectF frame(PlotLeft, FirstPanelTop + index * (PanelHeight + PanelGap), PlotWidth,
                           PanelHeight);
        p_.fillRect(frame, Qt::white);
        ShadeGaps(frame);

        // Value range over the data, lines and overlays, with a margin. In a long run the few values
        // of the console's first minutes, before its averages settle, would squash the rest: the range
        // then spans the central 99.6 % of the buckets and the outliers run off the panel.
        static const std::vector<Bucket> none;
        const std::vector<Bucket>& buckets = panel.Buckets ? *panel.Buckets : none;
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        std::vector<double> mins, maxes;
        for (const Bucket& b : buckets)
            if (std::isfinite(b.Min) && std::isfinite(b.Max)) {
                mins.push_back(b.Min);
                maxes.push_back(b.Max);
            }
        if (mins.size() >= 500) {
            const auto cut = static_cast<std::ptrdiff_t>(mins.size() / 500);
            std::nth_element(mins.begin(), mins.begin() + cut, mins.end());
            std::nth_element(maxes.begin(), maxes.end() - 1 - cut, maxes.end());
            lo = mins[static_cast<size_t>(cut)];
            hi = maxes[maxes.size() - 1 - static_cast<size_t>(cut)];
        } else {
            for (size_t i = 0; i < mins.size(); ++i) {
                lo = std::min(lo, mins[i]);
                hi = std::max(hi, maxes[i]);
            }
        }
        for (const Line& l : panel.Lines)
            for (const TimePoint& tp : l.Points)
                if (std::isfinite(tp.Value)) {
                    lo = std::min(lo, tp.Value);
                    hi = std::max(hi, tp.Value);
                }
        for (const Overlay& o : panel.Overlays) {
            lo = std::min({lo, o.From.Value, o.To.Value});
            hi = std::max({hi, o.From.Value, o.To.Value});
        }
        const bool haveRange = std::isfinite(lo) && std::isfinite(hi);
        if (!haveRange) {
            lo = 0;
            hi = 1;
        } else if (hi - lo < 1e-9) {
            const double half = std::max(1.0, std::abs(hi) * 0.05);
            lo -= half;
            hi += half;
        } else {
            const double margin = (hi - lo) * 0.06;
            lo -= margin;
            hi += margin;
        }
        auto y = [&](double v) { return frame.bottom() - (v - lo) / (hi - lo) * frame.height(); };

        // Grid and value labels.
        p_.setPen(QPen(GridGrey, 1));
        for (int64_t t : TimeTicks())
            p_.drawLine(QPointF(axis_.X(t), frame.top()), QPointF(axis_.X(t), frame.bottom()));
        const double step = NiceStep(hi - lo, 5);
        const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
        // Counted, not accumulated: near 1e18 adding a small step would not move on.
        const double first = std::ceil(lo / step);
        for (int k = 0; k < 20 && (first + k) * step <= hi; ++k) {
            const double v = (first + k) * step;
            const double yy = y(v);
            p_.setPen(QPen(GridGrey, 1));
            p_.drawLine(QPointF(frame.left(), yy), QPointF(frame.right(), yy));
            p_.setPen(TextBlack);
            const double shown = std::abs(v) < step * 1e-6 ? 0.0 : v;
            // Absurd values (a garbled column) get short labels rather than unreadable ones.
            const bool huge = std::max(std::abs(lo), std::abs(hi)) >= 1e7;
            p_.drawText(QRectF(frame.left() - 62, yy - 8, 56, 16), Qt::AlignRight | Qt::AlignVCenter,
                        huge ? QString::number(shown, 'g', 4) : QString::number(shown, 'f', decimals));
        }
        p_.setPen(TextBlack);
        DrawRotatedText(p_, QRectF(4, frame.top(), 22, frame.height()), panel.AxisTitle);

        std::vector<QPointF> drawn; // where the legend had better not go
        p_.save();
        p_.setClipRect(frame);
        if (haveRange) {
            // Each bucket: the range of its records as a light bar, their mean on a line in full colour.
            QColor band = panel.Color;
            band.setAlpha(90);
            // Upright bars need no smoothing, and thousands of smoothed ones cost.
            p_.setRenderHint(QPainter::Antialiasing, false);
            p_.setPen(QPen(band, std::max(1.0, panel.LineWidth - 1)));
            for (const Bucket& b : buckets)
                if (b.Max > b.Min) {
                    const double x = axis_.X(b.FirstMs + (b.LastMs - b.FirstMs) / 2);
                    p_.drawLine(QPointF(x, y(b.Min)), QPointF(x, y(b.Max)));
                }
            p_.setRenderHint(QPainter::Antialiasing, true);
            Line means{{}, QPen(panel.Color, panel.LineWidth), 0};
            means.Points.reserve(buckets.size());
            for (const Bucket& b : buckets)
                means.Points.push_back({b.FirstMs + (b.LastMs - b.FirstMs) / 2, b.Mean});
            DrawLine(means, y, drawn, &buckets);
            for (const Line& l : panel.Lines)
                DrawLine(l, y, drawn, nullptr);
            DrawRightScale(frame, panel, drawn);
            for (const Overlay& o : panel.Overlays) {
                const QPointF a(axis_.X(o.From.TimeMs), y(o.From.Value)),
                    b(axis_.X(o.To.TimeMs), y(o.To.Value));
                p_.setPen(o.Pen);
                p_.drawLine(a, b);
                for (int k = 0; k <= 64; ++k)
                    drawn.push_back(a + (b - a) * (k / 64.0));
            }
        }
        if (buckets.empty() && panel.Lines.empty() && !panel.EmptyText.isEmpty()) {
            p_.setPen(TextBlack);
            p_.drawText(frame, Qt::AlignCenter, panel.EmptyText);
        }
        p_.restore();

        DrawLegend(frame, panel.Legend, drawn);
        p_.setPen(QPen(TextBlack, 1));
        p_.setBrush(Qt::NoBrush);
        p_.drawRect(frame);
    }

    void TimeLabels() {
        const double top = FirstPanelTop + PanelCount * (PanelHeight + PanelGap) - PanelGap;
        const int64_t step = TimeStep(axis_.To() - axis_.From());
        p_.setPen(TextBlack);
        std::string prevDate;
        for (int64_t t : TimeTicks()) {
            const double x = axis_.X(t);
            p_.drawLine(QPointF(x, top), QPointF(x, top + 4));
            const std::string stamp = FormatTime(t);
            const std::string date = stamp.substr(0, 10);
            std::string text = step >= 24 * MsPerHour ? date
                               : step < 60'000        ? stamp.substr(11, 8)
                                                      : stamp.substr(11, 5);
            if (step < 24 * MsPerHour && date != prevDate)
                text += "\n" + date;
            prevDate = date;
            p_.drawText(QRectF(x - 50, top + 5, 100, 32), Qt::AlignHCenter | Qt::AlignTop, Q(text));
        }
        p_.drawText(QRectF(PlotLeft, ChartHeight - 22, PlotWidth, 18), Qt::AlignCenter,
                    "Time (local clock, hh:mm and date)");
    }

private:
    void DrawRightScale(const QRectF& frame, const Panel& panel, std::vector<QPointF>& drawn) {
        double lo = 0, hi = 0; // zero always shows: the share's sign matters
        for (const Line& l : panel.RightLines)
            for (const TimePoint& tp : l.Points)
                if (std::isfinite(tp.Value)) {
                    lo = std::min(lo, tp.Value);
                    hi = std::max(hi, tp.Value);
                }
        if (panel.RightLines.empty() || panel.RightLines.front().Points.empty())
            return;
        if (hi - lo < 1e-6) {
            lo -= 0.01;
            hi += 0.01;
        }
        const double margin = (hi - lo) * 0.08;
        lo -= margin;
        hi += margin;
        auto y = [&](double v) { return frame.bottom() - (v - lo) / (hi - lo) * frame.height(); };
        const QColor colour = panel.RightLines.front().Pen.color();
        p_.restore(); // labels lie outside the clipped frame
        p_.setPen(colour);
        const double step = NiceStep(hi - lo, 4);
        const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
        const double first = std::ceil(lo / step);
        for (int k = 0; k < 20 && (first + k) * step <= hi; ++k) {
            const double v = (first + k) * step;
            p_.drawLine(QPointF(frame.right() - 4, y(v)), QPointF(frame.right(), y(v)));
            p_.drawText(QRectF(frame.right() + 3, y(v) - 8, 40, 16), Qt::AlignLeft | Qt::AlignVCenter,
                        QString::number(std::abs(v) < step * 1e-6 ? 0.0 : v, 'f', decimals));
        }
        DrawRotatedText(p_, QRectF(ChartWidth - 20, frame.top(), 18, frame.height()), panel.RightTitle);
        p_.save();
        p_.setClipRect(frame);
        for (const Line& l : panel.RightLines)
            DrawLine(l, y, drawn, nullptr);
    }

    // Breaks at the run's gaps (between buckets) or where the line's own step is too long.
    template <class ToY>
    void DrawLine(const Line& line, ToY y, std::vector<QPointF>& drawn, const std::vector<Bucket>* buckets) {
        p_.setPen(line.Pen);
        p_.setBrush(Qt::NoBrush);
        QPolygonF run;
        auto flush = [&] {
            if (run.size() == 1)
                p_.drawEllipse(run.front(), 1.5, 1.5);
            else if (run.size() > 1)
                p_.drawPolyline(run);
            drawn.insert(drawn.end(), run.begin(), run.end());
            run.clear();
        };
        for (size_t i = 0; i < line.Points.size(); ++i) {
            const TimePoint& tp = line.Points[i];
            if (i > 0) {
                const bool brk = buckets ? r_.Gaps.IsGap((*buckets)[i].FirstMs - (*buckets)[i - 1].LastMs)
                                         : line.BreakAboveMs > 0 &&
                                               tp.TimeMs - line.Points[i - 1].TimeMs > line.BreakAboveMs;
                if (brk)
                    flush();
            }
            run << QPointF(axis_.X(tp.TimeMs), y(tp.Value));
        }
        flush();
    }

    std::vector<int64_t> TimeTicks() const {
        const int64_t step = TimeStep(axis_.To() - axis_.From());
        std::vector<int64_t> ticks;
        int64_t t = axis_.From() / step * step;
        if (t < axis_.From())
            t += step;
        for (; t <= axis_.To(); t += step)
            ticks.push_back(t);
        return ticks;
    }

    void ShadeGaps(const QRectF& frame) {
        for (const Gap& g : r_.Gaps.Gaps) {
            const double x0 = axis_.X(g.FromMs), x1 = axis_.X(g.ToMs);
            // At least a pixel wide, so that a short gap in a long run still shows.
            const double w = std::max(1.0, x1 - x0);
            p_.fillRect(QRectF(x0, frame.top(), w, frame.height()), GapShade);
        }
    }

    // In the corner of the panel that hides the fewest drawn points.
    void DrawLegend(const QRectF& frame, const std::vector<LegendEntry>& legend,
                    const std::vector<QPointF>& drawn) {
        if (legend.empty())
            return;
        const QFontMetrics fm(font_);
        int width = 0;
        for (const LegendEntry& e : legend)
            width = std::max(width, fm.horizontalAdvance(e.Text));
        const double lineH = fm.height() + 2;
        const QSizeF size(width + 40, lineH * static_cast<double>(legend.size()) + 6);
        const QRectF corners[] = {
            QRectF(QPointF(frame.left() + 6, frame.top() + 6), size),
            QRectF(QPointF(frame.right() - 6 - size.width(), frame.top() + 6), size),
            QRectF(QPointF(frame.left() + 6, frame.bottom() - 6 - size.height()), size),
            QRectF(QPointF(frame.right() - 6 - size.width(), frame.bottom() - 6 - size.height()), size)};
        QRectF box = corners[0];
        size_t fewest = std::numeric_limits<size_t>::max();
        for (const QRectF& c : corners) {
            const QRectF guard = c.adjusted(-4, -4, 4, 4);
            const size_t hidden = static_cast<size_t>(std::count_if(
                drawn.begin(), drawn.end(), [&](const QPointF& pt) { return guard.contains(pt); }));
            if (hidden < fewest) {
                fewest = hidden;
                box = c;
            }
        }
        p_.setPen(QPen(QColor(160, 160, 160), 1));
        p_.setBrush(QColor(255, 255, 255, 225));
        p_.drawRect(box);
        p_.setBrush(Qt::NoBrush);
        for (size_t i = 0; i < legend.size(); ++i) {
            const double yy = box.top() + 3 + lineH * (static_cast<double>(i) + 0.5);
            p_.setPen(legend[i].Pen);
            p_.drawLine(QPointF(box.left() + 6, yy), QPointF(box.left() + 28, yy));
            p_.setPen(TextBlack);
            p_.drawText(QRectF(box.left() + 34, yy - lineH / 2, width + 4, lineH),
                        Qt::AlignLeft | Qt::AlignVCenter, legend[i].Text);
        }
    }

    QPainter p_;
    const Report& r_;
    TimeAxis axis_;
    QFont font_;
};

Panel SeriesPanel(const std::vector<Bucket>& series, const QString& title, const QColor& color) {
    Panel panel;
    panel.AxisTitle = title;
    panel.Buckets = &series;
    panel.Color = color;
    panel.EmptyText = "no values in the logs";
    return panel;
}

} // namespace

QImage DrawChart(const Report& r) {
    QImage image(ChartWidth, ChartHeight, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 246));
    // The painter ends before the image is handed out.
    {
        ChartPainter chart(image, r);
        chart.Title();

        const QPen fitPen(FitRed, 1.6);
        const QPen theoryPen(TheoryGreen, 1.6, Qt::DashLine);
        const QPen correctedPen(CorrectedCyan, 1.6);
        const QPen airyPen(AiryOrange, 1.6);
        const int64_t mid = r.Fit.FromMs + (r.Fit.ToMs - r.Fit.FromMs) / 2;

        Panel angle = SeriesPanel(r.AngleSeries, "Angle (deg, unwrapped)", DataBlue);
        angle.LineWidth = 4.0; // a band under the fit, still visible beside it
        angle.Overlays.push_back(
            {{r.Fit.FromMs, r.Fit.At(r.Fit.FromMs)}, {r.Fit.ToMs, r.Fit.At(r.Fit.ToMs)}, fitPen});
        angle.Legend.push_back({"Precession angle, ccw from east", QPen(DataBlue, 2)});
        angle.Legend.push_back(
            {Q(fmt::format("Least-squares fit {:.3f} \u00b1 {}", r.Fit.Rate, FormatError(r.Fit.StdError))),
             fitPen});
        if (r.Theory) {
            // Drawn through the fit's middle, so only the slopes are compared.
            auto at = [&](int64_t t) {
                return r.Fit.At(mid) +
                       *r.Theory * static_cast<double>(t - mid) / static_cast<double>(MsPerHour);
            };
            angle.Overlays.push_back(
                {{r.Fit.FromMs, at(r.Fit.FromMs)}, {r.Fit.ToMs, at(r.Fit.ToMs)}, theoryPen});
            angle.Legend.push_back({Q(fmt::format("Theory {:.3f} deg/h", *r.Theory)), theoryPen});
        }

        Panel rate;
        rate.AxisTitle = "Rate (deg/h)";
        rate.Color = WindowPurple;
        const int64_t halfWindow =
            static_cast<int64_t>(std::nearbyint(r.Options.WindowHours * MsPerHour / 2));
        // Windows start on a close grid, so only a stretch without any window breaks their lines.
        const int64_t breakAbove = std::max<int64_t>(1, halfWindow / 2);
        Line measured{{}, QPen(WindowPurple, 1.6), breakAbove}, corrected{{}, correctedPen, breakAbove},
            airy{{}, airyPen, breakAbove};
        for (const WindowRate& w : r.Windows) {
            measured.Points.push_back({w.FromMs + halfWindow, w.Rate});
            corrected.Points.push_back({w.FromMs + halfWindow, w.Corrected});
            airy.Points.push_back({w.FromMs + halfWindow, w.Airy});
        }
        rate.Lines = {measured, corrected};
        rate.RightLines = {airy};
        rate.RightTitle = "Airy share (deg/h)";
        rate.Overlays.push_back({{r.FromMs, r.Corrected.Rate},
                                 {r.ToMs, r.Corrected.Rate},
                                 QPen(CorrectedCyan, 1.2, Qt::DashDotLine)});
        rate.Overlays.push_back({{r.FromMs, r.Fit.Rate}, {r.ToMs, r.Fit.Rate}, fitPen});
        if (!r.Windows.empty()) {
            rate.Legend.push_back(
                {Q(fmt::format("Measured over {:g} h windows, at their middle", r.Options.WindowHours)),
                 QPen(WindowPurple, 2)});
            rate.Legend.push_back({"Corrected: measured minus Airy", correctedPen});
            rate.Legend.push_back({"Airy share (elliptical swing), right-hand scale", airyPen});
        }
        rate.Legend.push_back(
            {Q(fmt::format("Whole run: measured {:.3f}, corrected {:.3f}", r.Fit.Rate, r.Corrected.Rate)),
             fitPen});
        if (r.Theory) {
            rate.Overlays.push_back({{r.FromMs, *r.Theory}, {r.ToMs, *r.Theory}, theoryPen});
            rate.Legend.push_back({"Theory", theoryPen});
        }
        rate.EmptyText = Q(fmt::format("the run is too short for a {:g} h window", r.Options.WindowHours));

        chart.DrawPanel(0, angle);
        chart.DrawPanel(1, rate);
        chart.DrawPanel(2, SeriesPanel(r.MinorSeries, "Minor axis b (mm)", QColor(200, 110, 0)));
        chart.DrawPanel(3, SeriesPanel(r.ARimSeries, "Amplitude ARim (mm)", QColor(0, 140, 150)));
        chart.DrawPanel(4, SeriesPanel(r.TempSeries, "Temperature (\u00b0C)", QColor(190, 40, 110)));
        chart.TimeLabels();
    }
    return image;
}

void SaveChart(const Report& r, const std::filesystem::path& file) {
    const QImage image = DrawChart(r);
    if (image.isNull())
        throw std::bad_alloc();
    // Written beside and renamed over once on disk, so a viewer never shows half a picture.
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || !out.commit())
        throw ReportError(
            fmt::format("cannot write the picture {}: {}", file.string(), out.errorString().toStdString()));
}

} // namespace report
