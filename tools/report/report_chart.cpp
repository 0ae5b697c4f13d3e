#include "report_chart.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace report {

namespace {

constexpr int PlotLeft = 96;
constexpr int PlotRight = ChartWidth - 28;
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

struct LegendEntry {
    QString Text;
    QPen Pen;
};

struct Panel {
    QString AxisTitle;
    std::vector<TimePoint> Points;
    QColor Color;
    double LineWidth = 1.2;
    // A step in time above this breaks the line; 0 breaks it at the run's gaps.
    int64_t BreakAboveMs = 0;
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

// Draws a run of mapped points; many points to a pixel column become that column's span.
void DrawRun(QPainter& p, const std::vector<QPointF>& run) {
    if (run.size() == 1) {
        p.drawEllipse(run.front(), 1.5, 1.5);
        return;
    }
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(std::min<size_t>(run.size(), 4 * PlotWidth + 8)));
    size_t i = 0;
    while (i < run.size()) {
        const double column = std::floor(run[i].x());
        size_t j = i + 1;
        double lo = run[i].y(), hi = run[i].y();
        while (j < run.size() && std::floor(run[j].x()) == column) {
            lo = std::min(lo, run[j].y());
            hi = std::max(hi, run[j].y());
            ++j;
        }
        if (j - i <= 2) {
            for (size_t k = i; k < j; ++k)
                line << run[k];
        } else {
            const double x = column + 0.5;
            line << QPointF(x, run[i].y()) << QPointF(x, lo) << QPointF(x, hi) << QPointF(x, run[j - 1].y());
        }
        i = j;
    }
    p.drawPolyline(line);
}

class ChartPainter {
public:
    ChartPainter(QImage& image, const Report& r) : p_(&image), r_(r), axis_(r.FromMs(), r.ToMs()) {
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
        const std::string title = fmt::format("Pendulum run {} to {} ({})", FormatTime(r_.FromMs()),
                                              FormatTime(r_.ToMs()), FormatDuration(r_.ToMs() - r_.FromMs()));
        p_.drawText(QRectF(0, 8, ChartWidth, 26), Qt::AlignCenter, Q(title));
        p_.setFont(font_);
        std::string sub = fmt::format(
            "{} records, {} missing in {} gap{} (shaded)   Rate {:.3f} \u00b1 {}, {}", r_.Records.size(),
            r_.Gaps.Missing, r_.Gaps.Gaps.size(), r_.Gaps.Gaps.size() == 1 ? "" : "s", r_.Fit.Rate,
            FormatError(r_.Fit.StdError), SenseText(r_.Fit.Rate));
        if (r_.Theory) {
            sub += fmt::format("   Theory {:.3f} deg/h at {:.2f}\u00b0", *r_.Theory, *r_.LatitudeDeg);
            if (r_.Ratio)
                sub += fmt::format(", ratio {:.4f}", *r_.Ratio);
        }
        p_.drawText(QRectF(0, 36, ChartWidth, 20), Qt::AlignCenter, Q(sub));
    }

    template <class ToY> void DrawRunningMean(const Panel& panel, ToY y) {
        const auto& pts = panel.Points;
        const int64_t span = pts.back().TimeMs - pts.front().TimeMs;
        const int64_t half = std::max<int64_t>(span / 400, 5 * 60000);
        QPolygonF line;
        size_t lo = 0, hi = 0;
        double sum = 0;
        size_t count = 0;
        const size_t stride = std::max<size_t>(1, pts.size() / (2 * PlotWidth));
        for (size_t i = 0; i < pts.size(); ++i) {
            while (hi < pts.size() && pts[hi].TimeMs <= pts[i].TimeMs + half) {
                if (std::isfinite(pts[hi].Value)) {
                    sum += pts[hi].Value;
                    ++count;
                }
                ++hi;
            }
            while (pts[lo].TimeMs < pts[i].TimeMs - half) {
                if (std::isfinite(pts[lo].Value)) {
                    sum -= pts[lo].Value;
                    --count;
                }
                ++lo;
            }
            if (i % stride == 0 && count > 0)
                line << QPointF(axis_.X(pts[i].TimeMs), y(sum / static_cast<double>(count)));
        }
        p_.setPen(QPen(panel.Color.darker(130), 1.8));
        p_.drawPolyline(line);
        p_.setPen(TextBlack);
    }

    void DrawPanel(int index, const Panel& panel) {
        const QRectF frame(PlotLeft, FirstPanelTop + index * (PanelHeight + PanelGap), PlotWidth,
                           PanelHeight);
        p_.fillRect(frame, Qt::white);
        ShadeGaps(frame);

        // Value range over the data and the overlays, with a margin. In a long run the few values of
        // the console's first minutes, before its averages settle, would squash the rest: the range
        // then spans the central 99.6 % of the values and the outliers run off the panel.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        std::vector<double> values;
        values.reserve(panel.Points.size());
        for (const TimePoint& tp : panel.Points)
            if (std::isfinite(tp.Value))
                values.push_back(tp.Value);
        if (values.size() >= 500) {
            const auto cut = values.size() / 500;
            std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(cut), values.end());
            lo = values[cut];
            std::nth_element(values.begin(), values.end() - 1 - static_cast<std::ptrdiff_t>(cut),
                             values.end());
            hi = values[values.size() - 1 - cut];
        } else {
            for (const double v : values) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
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
        // Thousands of whole-millimetre records blur into a band: they are drawn light, with their
        // running mean over a fraction of the span drawn over them in the full colour.
        const bool dense = panel.Points.size() >= 2000 && panel.Overlays.empty();
        if (haveRange) {
            QColor rawColor = panel.Color;
            if (dense)
                rawColor.setAlpha(70);
            p_.setPen(QPen(rawColor, panel.LineWidth));
            p_.setBrush(rawColor);
            auto breaks = [&](int64_t dt) {
                return panel.BreakAboveMs > 0 ? dt > panel.BreakAboveMs : r_.Gaps.IsGap(dt);
            };
            std::vector<QPointF> run;
            for (size_t i = 0; i < panel.Points.size(); ++i) {
                const TimePoint& tp = panel.Points[i];
                if (i > 0 && breaks(tp.TimeMs - panel.Points[i - 1].TimeMs)) {
                    DrawRun(p_, run);
                    drawn.insert(drawn.end(), run.begin(), run.end());
                    run.clear();
                }
                run.emplace_back(axis_.X(tp.TimeMs), y(tp.Value));
            }
            if (!run.empty())
                DrawRun(p_, run);
            drawn.insert(drawn.end(), run.begin(), run.end());
            if (dense)
                DrawRunningMean(panel, y);
            p_.setBrush(Qt::NoBrush);
            for (const Overlay& o : panel.Overlays) {
                const QPointF a(axis_.X(o.From.TimeMs), y(o.From.Value)),
                    b(axis_.X(o.To.TimeMs), y(o.To.Value));
                p_.setPen(o.Pen);
                p_.drawLine(a, b);
                for (int k = 0; k <= 64; ++k)
                    drawn.push_back(a + (b - a) * (k / 64.0));
            }
        }
        if (panel.Points.empty() && !panel.EmptyText.isEmpty()) {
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

std::vector<TimePoint> ColumnSeries(const Report& r, Column c, double scale) {
    std::vector<TimePoint> points;
    for (const Record& rec : r.Records)
        if (const std::optional<int64_t>& v = rec.Value(c))
            points.push_back({rec.TimeMs, static_cast<double>(*v) * scale});
    return points;
}

Panel SimplePanel(const Report& r, const QString& title, Column c, double scale, const QColor& color) {
    Panel panel;
    panel.AxisTitle = title;
    panel.Points = ColumnSeries(r, c, scale);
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
        const int64_t mid = r.Fit.FromMs + (r.Fit.ToMs - r.Fit.FromMs) / 2;

        Panel angle;
        angle.AxisTitle = "Angle (deg, unwrapped)";
        angle.Color = DataBlue;
        angle.LineWidth = 4.0; // a band under the fit, still visible beside it
        for (const AnglePoint& a : r.Angles)
            angle.Points.push_back({a.TimeMs, a.Degrees});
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
        rate.LineWidth = 1.6;
        const int64_t halfWindow = static_cast<int64_t>(std::nearbyint(r.WindowHours * MsPerHour / 2));
        // Windows start at every record, so only a stretch without any window breaks their line.
        rate.BreakAboveMs = std::max<int64_t>(1, halfWindow / 2);
        for (const WindowRate& w : r.Windows)
            rate.Points.push_back({w.FromMs + halfWindow, w.Rate});
        rate.Overlays.push_back({{r.FromMs(), r.Fit.Rate}, {r.ToMs(), r.Fit.Rate}, fitPen});
        if (!r.Windows.empty())
            rate.Legend.push_back({Q(fmt::format("Rate over {:g} h windows, at their middle", r.WindowHours)),
                                   QPen(WindowPurple, 2)});
        rate.Legend.push_back({"Whole run", fitPen});
        if (r.Theory) {
            rate.Overlays.push_back({{r.FromMs(), *r.Theory}, {r.ToMs(), *r.Theory}, theoryPen});
            rate.Legend.push_back({"Theory", theoryPen});
        }
        rate.EmptyText = Q(fmt::format("the run is too short for a {:g} h window", r.WindowHours));

        chart.DrawPanel(0, angle);
        chart.DrawPanel(1, rate);
        chart.DrawPanel(2, SimplePanel(r, "Minor axis Short (mm)", Column::Short, 1.0, QColor(200, 110, 0)));
        chart.DrawPanel(3, SimplePanel(r, "Amplitude ARim (mm)", Column::ARim, 0.1, QColor(0, 140, 150)));
        chart.DrawPanel(4, SimplePanel(r, "Temperature (\u00b0C)", Column::Temp, 0.1, QColor(190, 40, 110)));
        chart.TimeLabels();
    }
    return image;
}

void SaveChart(const Report& r, const std::filesystem::path& file) {
    const QImage image = DrawChart(r);
    if (!image.save(QString::fromStdString(file.string()), "PNG"))
        throw ReportError(fmt::format("cannot write the picture {}", file.string()));
}

} // namespace report
