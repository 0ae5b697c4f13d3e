// The run's time charts drawn as one picture and saved.
#include "report_chart.h"

#include "report_chart_draw.h"
#include "report_chart_orientation.h"
#include "report_chart_panels.h"
#include "report_summary.h"
#include "util/replace_file.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <fmt/format.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

namespace report {

using namespace chartpanels;
using namespace chartdraw;

namespace {

// The 96 pixels on the left hold the rotated axis title (x 4 to 26) and the value labels (x 34 to
// 90), both placed by fixed offsets in DrawPanel, so a narrower margin means changing those
// offsets too.
constexpr int PlotLeft = 96;
constexpr int PlotRight = ChartWidth - 76; // room for a right-hand scale and its title
constexpr int PlotWidth = PlotRight - PlotLeft;
constexpr int FirstPanelTop = 74;
constexpr int PanelCount = 5;
constexpr int PanelGap = 14;
constexpr int BottomSpace = 62;
// Whole-number division: up to four leftover pixels stay below the last panel, and TimeLabels
// finds that panel's bottom from the same sum.
constexpr int PanelHeight =
    (ChartHeight - FirstPanelTop - BottomSpace - (PanelCount - 1) * PanelGap) / PanelCount;

const QColor GapShade(255, 228, 228);
constexpr int LegendLine = 16; // height of a legend row above a panel's data
constexpr int MarkTop = 60;    // the strip of action marks above the first panel

// Maps the run's time onto the plot's pixel columns; every panel, gap, action mark and time label
// goes through it, which keeps them aligned.
class TimeAxis {
public:
    // The end is kept at least 1 ms after the start, so a run whose first and last record share a
    // stamp does not divide by zero in X.
    TimeAxis(int64_t fromMs, int64_t toMs) : from_(fromMs), to_(std::max(toMs, fromMs + 1)) {}
    // Times are not clamped: one outside the run lands outside the plot, so callers must skip or
    // clip such times themselves.
    double X(int64_t t) const {
        return PlotLeft + static_cast<double>(t - from_) / static_cast<double>(to_ - from_) * PlotWidth;
    }
    int64_t From() const { return from_; }
    int64_t To() const { return to_; }

private:
    int64_t from_;
    int64_t to_;
};

// The finest listed step that goes at most 8 whole times into the span, which gives at most nine
// ticks. For a 24 h run, 1 h goes 24 times and 2 h 12 times, so 3 h is taken.
int64_t TimeStep(int64_t spanMs) {
    constexpr int64_t S = 1000, M = 60 * S, H = 60 * M, D = 24 * H;
    static const int64_t steps[] = {S,      2 * S,  5 * S,  10 * S, 15 * S, 30 * S, M,     2 * M,
                                    5 * M,  10 * M, 15 * M, 30 * M, H,      2 * H,  3 * H, 6 * H,
                                    12 * H, D,      2 * D,  7 * D,  14 * D, 28 * D};
    for (int64_t s : steps)
        if (spanMs / s <= 8)
            return s;
    // Past the table the step doubles from 28 days: 300 days hold ten whole steps of 28 days, so
    // 56 is taken, which goes in five times.
    int64_t s = 28 * D;
    while (spanMs / s > 8)
        s *= 2;
    return s;
}

// Draws the main picture through one QPainter. It keeps references to the report and the actions,
// and paints into the caller's image until it is destroyed, so all three must outlive it.
class ChartPainter {
public:
    ChartPainter(QImage& image, const RunReport& r, const std::vector<OperatorAction>& actions)
        : p_(&image), r_(r), actions_(actions), axis_(r.FromMs, r.ToMs) {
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
        // The body font goes back before the subtitle, because all later text is drawn with the
        // painter's current font and LayOutLegend measures with font_.
        p_.setFont(font_);
        std::string sub =
            fmt::format("{} records, {} missing in {} gap{} (shaded)   Rate {} deg/h, {}   "
                        "Airy {}, final {}",
                        r_.RecordCount, r_.Gaps.Missing, r_.Gaps.Count, r_.Gaps.Count == 1 ? "" : "s",
                        Rounded(r_.Fit.Rate, r_.Fit.StdError), SenseText(r_.Fit.Rate),
                        Signed(r_.Airy.Rate, std::min(3, DecimalsFor(r_.Airy.StdError))),
                        Rounded(r_.Final.Rate, r_.Final.Total));
        const FinalRate& f = r_.Final;
        // Conclude sets Theory only when it is given a latitude, so reading LatitudeDeg here
        // relies on that option being the latitude it was given. Ratio stays empty when the
        // theory's rate is zero, as at the equator.
        if (f.Theory) {
            sub += fmt::format("   Theory {:.3f} at {:.2f}\u00b0", *f.Theory, *r_.Options.LatitudeDeg);
            if (f.Ratio)
                sub += fmt::format(", ratio {:.4f}", *f.Ratio);
        }
        if (f.Implied)
            sub += "   Latitude " + FormatLatitude(*f.Implied);
        p_.drawText(QRectF(0, 36, ChartWidth, 20), Qt::AlignCenter, Q(sub));
    }

    // The order of drawing is the order of layers: background and gaps first, then action marks,
    // grid, bars and lines, with the legend and the frame on top. The legend is laid out early
    // because its row count decides where the plot begins, and so the vertical scale.
    void DrawPanel(int index, const Panel& panel) {
        const QRectF frame(PlotLeft, FirstPanelTop + index * (PanelHeight + PanelGap), PlotWidth,
                           PanelHeight);
        p_.fillRect(frame, Qt::white);
        ShadeGaps(frame);
        // The legend has rows of its own above the data, so it never hides any.
        const std::vector<LegendRow> legend = LayOutLegend(frame, panel.Legend);
        // PlotTop gives a position in the whole picture, so the frame's top comes off to get the
        // inset. Two legend rows take 2 * 16 + 6 = 38 pixels.
        const QRectF plot =
            frame.adjusted(0, PlotTop(index, static_cast<int>(legend.size())) - frame.top(), 0, 0);
        MarkActions(plot);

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
        // From 500 buckets on, at least one is cut at either end. With 1000 buckets cut is 2, so
        // lo is the third smallest minimum and hi the third largest maximum. nth_element puts just
        // that one element in its sorted place, which is cheaper than a full sort; it reorders the
        // two lists separately, so their entries no longer pair up by bucket.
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
        // Lines and overlays widen the range in full, after the cut, so the trimming of outliers
        // applies to the buckets alone.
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
            // With nothing finite to show, 0 to 1 merely gives the grid and labels a scale; the
            // data are skipped below.
            lo = 0;
            hi = 1;
        } else if (hi - lo < 1e-9) {
            // A flat series gets an artificial range, as y divides by hi - lo. A constant 100 is
            // shown from 95 to 105, and a constant 3 from 2 to 4.
            const double half = std::max(1.0, std::abs(hi) * 0.05);
            lo -= half;
            hi += half;
        } else {
            const double margin = (hi - lo) * 0.06;
            lo -= margin;
            hi += margin;
        }
        // Qt's y grows downwards, so lo lies on the bottom edge and hi on the top one.
        auto y = [&](double v) { return plot.bottom() - (v - lo) / (hi - lo) * plot.height(); };

        // Grid and value labels.
        p_.setPen(QPen(GridGrey, 1));
        for (int64_t t : TimeTicks())
            p_.drawLine(QPointF(axis_.X(t), plot.top()), QPointF(axis_.X(t), plot.bottom()));
        const double step = NiceStep(hi - lo, 5);
        // Decimals enough to tell neighbouring labels apart: a step of 0.05 has log10 -1.3,
        // floored to -2, so two decimals; a step of 20 gives none. The 1e-9 keeps a power of ten
        // whose logarithm comes out a hair low from gaining a digit.
        const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
        // Counted, not accumulated: near 1e18 adding a small step would not move on.
        const double first = std::ceil(lo / step);
        // The cap of 20 also ends the loop when the values are so large that first + k rounds back
        // to first.
        for (int k = 0; k < 20 && (first + k) * step <= hi; ++k) {
            const double v = (first + k) * step;
            const double yy = y(v);
            p_.setPen(QPen(GridGrey, 1));
            p_.drawLine(QPointF(plot.left(), yy), QPointF(plot.right(), yy));
            p_.setPen(TextBlack);
            // A value within a millionth of a step of zero is labelled as a plain 0, without a
            // stray sign or digits.
            const double shown = std::abs(v) < step * 1e-6 ? 0.0 : v;
            // Absurd values (a garbled column) get short labels rather than unreadable ones.
            const bool huge = std::max(std::abs(lo), std::abs(hi)) >= 1e7;
            p_.drawText(QRectF(frame.left() - 62, yy - 8, 56, 16), Qt::AlignRight | Qt::AlignVCenter,
                        huge ? QString::number(shown, 'g', 4) : Q(Fixed(shown, decimals)));
        }
        p_.setPen(TextBlack);
        DrawRotatedText(p_, QRectF(4, frame.top(), 22, frame.height()), panel.AxisTitle);

        // The clip keeps outliers beyond the trimmed range off the legend and the neighbouring
        // panels. This save is matched by the restore after the empty text, with DrawRightScale
        // undoing and renewing it in between.
        p_.save();
        p_.setClipRect(plot);
        if (haveRange) {
            // Each bucket: the range of its records as a light bar, their mean on a line in full colour.
            QColor band = panel.Color;
            band.setAlpha(90);
            // Upright bars need no smoothing, and thousands of smoothed ones cost.
            p_.setRenderHint(QPainter::Antialiasing, false);
            p_.setPen(QPen(band, std::max(1.0, panel.LineWidth - 1)));
            // A bucket with a single value has no bar, and one with a NaN limit fails the
            // comparison and is skipped too.
            for (const Bucket& b : buckets)
                if (b.Max > b.Min) {
                    const double x = axis_.X(b.FirstMs + (b.LastMs - b.FirstMs) / 2);
                    p_.drawLine(QPointF(x, y(b.Min)), QPointF(x, y(b.Max)));
                }
            p_.setRenderHint(QPainter::Antialiasing, true);
            // One point per bucket, in the same order: DrawLine looks up buckets by the point's
            // index to find the gaps, so no bucket may be left out here. The zero break length is
            // not used when buckets are passed.
            Line means{{}, QPen(panel.Color, panel.LineWidth), 0};
            means.Points.reserve(buckets.size());
            for (const Bucket& b : buckets)
                means.Points.push_back({b.FirstMs + (b.LastMs - b.FirstMs) / 2, b.Mean});
            DrawLine(means, y, &buckets);
            for (const Line& l : panel.Lines)
                DrawLine(l, y, nullptr);
            // Called inside the clipped state, which it leaves and enters again; the overlays
            // after it are therefore still clipped to the plot.
            DrawRightScale(plot, panel);
            for (const Overlay& o : panel.Overlays) {
                const QPointF a(axis_.X(o.From.TimeMs), y(o.From.Value)),
                    b(axis_.X(o.To.TimeMs), y(o.To.Value));
                p_.setPen(o.Pen);
                p_.drawLine(a, b);
            }
        }
        if (buckets.empty() && panel.Lines.empty() && !panel.EmptyText.isEmpty()) {
            p_.setPen(TextBlack);
            p_.drawText(frame, Qt::AlignCenter, panel.EmptyText);
        }
        p_.restore();

        // Drawn after the restore, since the legend's rows lie above the clipped plot.
        DrawLegend(legend);
        p_.setPen(QPen(TextBlack, 1));
        p_.setBrush(Qt::NoBrush);
        p_.drawRect(frame);
    }

    void TimeLabels() {
        // The product counts a gap after the last panel too; taking one off gives that panel's
        // bottom edge.
        const double top = FirstPanelTop + PanelCount * (PanelHeight + PanelGap) - PanelGap;
        const int64_t step = TimeStep(axis_.To() - axis_.From());
        p_.setPen(TextBlack);
        std::string prevDate;
        for (int64_t t : TimeTicks()) {
            const double x = axis_.X(t);
            p_.drawLine(QPointF(x, top), QPointF(x, top + 4));
            const std::string stamp = FormatTime(t);
            // Relies on FormatTime putting the date in the first ten characters and the time from
            // the twelfth on.
            const std::string date = stamp.substr(0, 10);
            // Steps of a day or more show the date alone, steps under a minute include seconds,
            // and the others show hours and minutes. In the last two cases the date goes on a
            // second line at the first tick and wherever it changes.
            std::string text = step >= 24 * MsPerHour ? date
                               : step < 60'000        ? stamp.substr(11, 8)
                                                      : stamp.substr(11, 5);
            if (step < 24 * MsPerHour && date != prevDate)
                text += "\n" + date;
            prevDate = date;
            p_.drawText(QRectF(x - 50, top + 5, 100, 32), Qt::AlignHCenter | Qt::AlignTop, Q(text));
        }
        const std::string title =
            r_.TimeZone.empty() ? "Time (as stamped, hh:mm and date)"
                                : fmt::format("Time (UTC, hh:mm and date; stamps read in {})", r_.TimeZone);
        // Right-aligned when the actions' legend takes the left.
        p_.drawText(QRectF(PlotLeft, ChartHeight - 22, PlotWidth, 18),
                    (actions_.empty() ? Qt::AlignHCenter : Qt::AlignRight) | Qt::AlignVCenter, Q(title));
    }

private:
    void DrawRightScale(const QRectF& frame, const Panel& panel) {
        double lo = 0, hi = 0; // zero always shows: the share's sign matters
        for (const Line& l : panel.RightLines)
            for (const TimePoint& tp : l.Points)
                if (std::isfinite(tp.Value)) {
                    lo = std::min(lo, tp.Value);
                    hi = std::max(hi, tp.Value);
                }
        // Leaves before the painter's state is touched, so the caller's save and restore still
        // match. The first right-hand line decides alone: if it has no points, no scale or
        // right-hand line is drawn.
        if (panel.RightLines.empty() || panel.RightLines.front().Points.empty())
            return;
        // A share that is zero throughout gets a range of 0.01 either side, then 8 % of that width
        // as margin: -0.0116 to 0.0116.
        if (hi - lo < 1e-6) {
            lo -= 0.01;
            hi += 0.01;
        }
        const double margin = (hi - lo) * 0.08;
        lo -= margin;
        hi += margin;
        auto y = [&](double v) { return frame.bottom() - (v - lo) / (hi - lo) * frame.height(); };
        // Ticks, labels and title take the first line's colour, which ties the scale to its curve.
        const QColor colour = panel.RightLines.front().Pen.color();
        // This undoes the save made by DrawPanel, and the save below replaces it for DrawPanel's
        // own restore. The two must stay a pair, or the clip would leak into later drawing.
        p_.restore(); // labels lie outside the clipped frame
        p_.setPen(colour);
        const double step = NiceStep(hi - lo, 4);
        const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
        const double first = std::ceil(lo / step);
        for (int k = 0; k < 20 && (first + k) * step <= hi; ++k) {
            const double v = (first + k) * step;
            p_.drawLine(QPointF(frame.right() - 4, y(v)), QPointF(frame.right(), y(v)));
            p_.drawText(QRectF(frame.right() + 3, y(v) - 8, ChartWidth - 22 - frame.right() - 3, 16),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        Q(Fixed(std::abs(v) < step * 1e-6 ? 0.0 : v, decimals)));
        }
        DrawRotatedText(p_, QRectF(ChartWidth - 20, frame.top(), 18, frame.height()), panel.RightTitle);
        p_.save();
        p_.setClipRect(frame);
        for (const Line& l : panel.RightLines)
            DrawLine(l, y, nullptr);
    }

    // Breaks at the run's gaps (between buckets) or where the line's own step is too long.
    template <class ToY> void DrawLine(const Line& line, ToY y, const std::vector<Bucket>* buckets) {
        // A line of about a point per pixel column or more is drawn a pixel wide: wider strokes of it cost
        // a hundred times as much and show nothing more.
        QPen pen = line.Pen;
        // Applies from half as many points as the picture has pixel columns; pens of 2 pixels or
        // more keep their width.
        if (2 * line.Points.size() > static_cast<size_t>(ChartWidth) && pen.widthF() < 2.0)
            pen.setWidthF(1.0);
        p_.setPen(pen);
        p_.setBrush(Qt::NoBrush);
        QPolygonF run;
        // Draws the stretch collected so far and starts anew. A lone point between two breaks
        // becomes a small dot, as a polyline of one point would show nothing.
        auto flush = [&] {
            if (run.size() == 1)
                p_.drawEllipse(run.front(), 1.5, 1.5);
            else if (run.size() > 1)
                p_.drawPolyline(run);
            run.clear();
        };
        for (size_t i = 0; i < line.Points.size(); ++i) {
            const TimePoint& tp = line.Points[i];
            if (i > 0) {
                // With buckets, the pause runs from the last record of one to the first of the
                // next, not between their midpoints, so wide buckets do not pass for gaps. Without
                // them, the line's own limit counts, and a limit of zero means it is never broken.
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
        // Ticks fall on multiples of the step, not on the run's start. With a step of 3 h and a
        // start at 10 h, the division gives 9 h, which lies before the run, so the first tick is
        // at 12 h.
        int64_t t = axis_.From() / step * step;
        if (t < axis_.From())
            t += step;
        for (; t <= axis_.To(); t += step)
            ticks.push_back(t);
        return ticks;
    }

    void ShadeGaps(const QRectF& frame) {
        // Shades the full frame, legend rows included, and must come before everything else in the
        // panel because the fill is opaque.
        for (const Gap& g : r_.Gaps.Gaps) {
            const double x0 = axis_.X(g.FromMs), x1 = axis_.X(g.ToMs);
            // At least a pixel wide, so that a short gap in a long run still shows.
            const double w = std::max(1.0, x1 - x0);
            p_.fillRect(QRectF(x0, frame.top(), w, frame.height()), GapShade);
        }
    }

    // Entries side by side in rows across the top of the panel.
    std::vector<LegendRow> LayOutLegend(const QRectF& frame, const std::vector<LegendEntry>& legend) const {
        std::vector<LegendRow> rows;
        const QFontMetrics fm(font_);
        double x = frame.right();
        for (const LegendEntry& e : legend) {
            // The 30 pixels cover the sample line of 22 and the space before the text; 18 separate
            // the entry from the next. DrawLegend's offsets must fit within these.
            const double width = 30 + fm.horizontalAdvance(e.Text) + 18;
            // An entry too wide for any row still gets one to itself, since it is placed after the
            // break without a second test.
            if (rows.empty() || x + width > frame.right() - 6) {
                rows.push_back({});
                x = frame.left() + 8;
            }
            // The point is the left end of the sample line, at mid-height of its row: 11 pixels
            // below the frame's top for the first row, 27 for the second. The row keeps a pointer
            // to the entry, so the panel's legend must outlive the rows.
            rows.back().Entries.push_back(
                {&e, QPointF(x, frame.top() + 3 + LegendLine * (rows.size() - 0.5))});
            x += width;
        }
        return rows;
    }

    void DrawLegend(const std::vector<LegendRow>& rows) {
        for (const LegendRow& row : rows)
            for (const auto& [e, at] : row.Entries) {
                p_.setPen(e->Pen);
                p_.drawLine(at, at + QPointF(22, 0));
                p_.setPen(TextBlack);
                p_.drawText(QRectF(at.x() + 28, at.y() - LegendLine / 2.0, ChartWidth, LegendLine),
                            Qt::AlignLeft | Qt::AlignVCenter, e->Text);
            }
    }

    // A thin line in the action's colour across the data, under it.
    void MarkActions(const QRectF& plot) {
        for (const OperatorAction& a : actions_) {
            // X does not clamp and no clip is set yet, so an action outside the run would be drawn
            // over the margins.
            if (a.TimeMs < axis_.From() || a.TimeMs > axis_.To())
                continue;
            QColor c = ActionColour(a.Kind);
            c.setAlpha(150);
            p_.setPen(QPen(c, 1, Qt::DashLine));
            const double x = axis_.X(a.TimeMs);
            p_.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
    }

public:
    // A triangle per action above the first panel and, at the bottom, what the colours mean.
    void ActionMarks() {
        if (actions_.empty())
            return;
        // Indexed by the kind's number, as are the names below, so each kind must stay below
        // ActionKinds and the names must follow the enum's order. Only kinds that occur within the
        // run are explained at the bottom.
        bool present[ActionKinds] = {};
        for (const OperatorAction& a : actions_) {
            if (a.TimeMs < axis_.From() || a.TimeMs > axis_.To())
                continue;
            present[static_cast<int>(a.Kind)] = true;
            // The triangle reaches from y 60 to 70, which leaves 4 pixels to the first panel at
            // 74.
            Triangle(QPointF(axis_.X(a.TimeMs), MarkTop), ActionColour(a.Kind));
        }
        static const char* const names[ActionKinds] = {"",        "Talk On/Off",   "settings changed",
                                                       "comment", "new log files", "link lost"};
        const QFontMetrics fm(font_);
        const double y = ChartHeight - 14;
        double x = 8;
        p_.setPen(TextBlack);
        const QString title = "Operator actions:";
        p_.drawText(QRectF(x, y - 9, 200, 18), Qt::AlignLeft | Qt::AlignVCenter, title);
        x += fm.horizontalAdvance(title) + 10;
        for (int k = 0; k < ActionKinds; ++k) {
            if (!present[k])
                continue;
            Triangle(QPointF(x + 5, y - 5), ActionColour(static_cast<ActionKind>(k)));
            // Needed for each name, because Triangle leaves the painter without a pen and the text
            // would not show.
            p_.setPen(TextBlack);
            p_.drawText(QRectF(x + 14, y - 9, 200, 18), Qt::AlignLeft | Qt::AlignVCenter, names[k]);
            x += 14 + fm.horizontalAdvance(names[k]) + 12;
        }
    }

private:
    // The point given is the middle of the upper edge; the tip lies 10 pixels below it, at the
    // action's time.
    void Triangle(const QPointF& top, const QColor& c) {
        const QPointF points[] = {top + QPointF(-5, 0), top + QPointF(5, 0), top + QPointF(0, 10)};
        p_.setPen(Qt::NoPen);
        p_.setBrush(c);
        p_.drawPolygon(points, 3);
        p_.setBrush(Qt::NoBrush);
    }

    // Its destructor ends the painting, so the image is free for another painter once the
    // ChartPainter is gone.
    QPainter p_;
    const RunReport& r_;
    const std::vector<OperatorAction>& actions_;
    TimeAxis axis_;
    QFont font_;
};

} // namespace

// New files and any kind not listed share the grey at the end.
QColor ActionColour(ActionKind kind) {
    switch (kind) {
    case ActionKind::Talk:
        return QColor(30, 30, 30);
    case ActionKind::Settings:
        return QColor(215, 0, 130);
    case ActionKind::Comment:
        return QColor(150, 100, 0);
    case ActionKind::LinkLost:
        return QColor(210, 40, 40);
    case ActionKind::NewFile:
    case ActionKind::None:
        break;
    }
    return QColor(130, 130, 130);
}

// The y at which a panel's data begin, in picture coordinates. The first panel starts at 74
// without a legend and at 74 + 16 + 6 = 96 with one row.
int PlotTop(int panel, int legendRows) {
    return FirstPanelTop + panel * (PanelHeight + PanelGap) +
           (legendRows > 0 ? legendRows * LegendLine + 6 : 0);
}

QImage DrawChart(const RunReport& r, const SeriesView& series, const std::vector<OperatorAction>& actions) {
    // The picture grows downwards when there is a suspension or wobble diagnosis to show; the time
    // charts keep their place and size either way.
    const bool orientation = r.Suspension.Enough || r.Wobble.Enough;
    QImage image(ChartWidth, ChartHeight + (orientation ? OrientationHeight : 0), QImage::Format_RGB32);
    image.fill(QColor(246, 246, 246));
    // The painter ends before the image is handed out.
    {
        // The scope also matters for the orientation charts: QPainter allows one active painter on
        // an image at a time.
        ChartPainter chart(image, r, actions);
        chart.Title();
        chart.ActionMarks();

        const ChartSeries drawn = Decimate(series, r.FromMs, r.ToMs); // the panels point into it
        const std::vector<Panel> panels = ChartPanels(r, drawn);
        // The layout has room for PanelCount panels, so ChartPanels must not return more; a
        // further one would run over the time labels.
        for (size_t i = 0; i < panels.size(); ++i)
            chart.DrawPanel(static_cast<int>(i), panels[i]);
        chart.TimeLabels();
    }
    if (orientation) {
        QPainter p(&image);
        DrawOrientationCharts(p, QRect(0, ChartHeight, ChartWidth, OrientationHeight), r);
    }
    return image;
}

namespace {

// The picture is mostly flat colour: unfiltered rows at zlib's fastest level come out as small as
// libpng's adaptive filters make them (within 1 %) in a third of the time, which is most of a long
// report's writing.
bool WritePng(const QImage& image, int fd, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers both failures: when png itself is null, info is null too, and the destroy call then
    // does nothing.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "PNG encoding failed";
        return false;
    }
    // Carries the descriptor into the write callback and the system error back out. An Errno still
    // at zero after a failure means that libpng itself gave up.
    struct Sink {
        int Fd;
        int Errno = 0;
    } sink{fd};
    // png_error jumps back here from any libpng call below. The jump runs no destructors, so
    // nothing that owns memory or a handle may be created between this point and the return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = sink.Errno != 0 ? std::strerror(sink.Errno) : "PNG encoding failed";
        return false;
    }
    png_set_write_fn(
        png, &sink,
        [](png_structp p, png_bytep data, png_size_t size) {
            auto* to = static_cast<Sink*>(png_get_io_ptr(p));
            // write may take only part of the data, so the rest is offered again; a call
            // interrupted by a signal is simply repeated.
            while (size > 0) {
                const ssize_t n = ::write(to->Fd, data, size);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    // A write of zero bytes is reported as an I/O error, or the loop could go
                    // round for ever. errno is saved at once, before later calls can change it.
                    to->Errno = n < 0 ? errno : EIO;
                    // Does not return, so a negative n never reaches the pointer arithmetic below.
                    png_error(p, "write");
                }
                data += n;
                size -= static_cast<size_t>(n);
            }
        },
        nullptr);
    // The file gets three channels of 8 bits, although each pixel in memory has four bytes; the
    // filler setting below makes libpng drop the fourth.
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    // RGB32 is 0xffRRGGBB in native order: blue first in memory here, the filler byte last.
    if constexpr (std::endian::native == std::endian::little)
        png_set_bgr(png);
    // On a little-endian machine the pixel 0xff112233 lies in memory as 33 22 11 ff: the filler
    // after the colours is dropped and the swap above gives 11 22 33. On a big-endian one the
    // filler comes first and the colours are already in order.
    png_set_filler(png, 0, std::endian::native == std::endian::little ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
    // Row by row through constScanLine, which takes account of the image's own row length and does
    // not copy the pixels as the writable accessor might.
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, image.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

void SaveChart(const RunReport& r, const SeriesView& series, const std::filesystem::path& file,
               const std::vector<OperatorAction>& actions) {
    // Drawn in full before the file is touched, so a failure while drawing leaves an earlier
    // picture as it was.
    const QImage image = DrawChart(r, series, actions);
    if (image.isNull())
        throw std::bad_alloc();
    // Written beside and renamed over once on disk, so a viewer never shows half a picture.
    const std::string error = ReplaceFile(file.string(), [&](int fd) {
        // The text is the callback's whole result: WritePng fills it only on failure, so an empty
        // one means success and its bool is not needed.
        std::string why;
        // WritePng reads rows as RGB32 whatever it is given. DrawChart makes that format already,
        // so normally no copy is made.
        WritePng(image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32),
                 fd, why);
        return why;
    });
    // Writing fails with a ReportError that names the file, unlike an image that could not be
    // allocated, which throws bad_alloc above.
    if (!error.empty())
        throw ReportError(fmt::format("cannot write the picture {}: {}", file.string(), error));
}

} // namespace report
