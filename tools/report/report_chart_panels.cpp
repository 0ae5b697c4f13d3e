// The picture's panels of a measured run: the series, fits and window rates each shows, and legends.
#include "report_chart_panels.h"

#include "report_chart_draw.h"
#include "report_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace report {

namespace {

// Prepares what the time charts show, without painting anything. Decimate runs through the samples
// of a time span once and sorts their values into equal time buckets, one list per quantity.
// ChartPanels then describes the five panels from those lists and the report's fits and window
// rates. The panels keep pointers to the lists instead of copies, so the ChartSeries must outlive
// them.
class Buckets {
public:
    // The scale is buckets per millisecond; a span of zero counts as 1 ms to avoid dividing by
    // zero. A span of 1,200,000 ms gives 0.001, so a value 2,500 ms in falls into bucket 2.
    Buckets(int64_t fromMs, int64_t toMs)
        : from_(fromMs), scale_(ChartBuckets / static_cast<double>(std::max<int64_t>(toMs - fromMs, 1))) {}
    void Add(std::vector<Bucket>& series, int64_t t, double v) const {
        if (series.empty())
            series.resize(ChartBuckets);
        // A stamp exactly at the end of the span works out as bucket 1200, one past the last, and
        // is clamped to 1199.
        const auto i = static_cast<size_t>(std::clamp<int64_t>(
            static_cast<int64_t>(static_cast<double>(t - from_) * scale_), 0, ChartBuckets - 1));
        Bucket& b = series[i];
        const auto f = static_cast<float>(v);
        // The first value replaces the default zeros, which would otherwise pull the range towards
        // 0. FirstMs and LastMs are right only if values arrive in time order.
        if (b.Count == 0) {
            b.FirstMs = t;
            b.Min = b.Max = f;
        }
        b.LastMs = t;
        b.Min = std::min(b.Min, f);
        b.Max = std::max(b.Max, f);
        // Running mean, with no sum to keep: the values 2, 4, 9 take it through 2, 3 and 5. Count
        // has to grow before the division.
        b.Mean += (v - b.Mean) / ++b.Count;
    }

private:
    int64_t from_;
    double scale_;
};

} // namespace

ChartSeries Decimate(const SeriesView& series, int64_t fromMs, int64_t toMs) {
    ChartSeries c;
    const Buckets d(fromMs, toMs);
    // Stopping at the first stamp past toMs relies on the series being sorted by time; both ends
    // of the span are included.
    for (size_t i = series.LowerBound(fromMs); i < series.size() && series[i].TimeMs <= toMs; ++i) {
        const Sample& x = series[i];
        // A record without an angle or minor axis still adds its amplitude and temperature, so the
        // four lists can differ in length.
        if (x.Has(Sample::HasAngle))
            d.Add(c.Angle, x.TimeMs, x.Degrees());
        if (const auto b = x.MinorOrShortMm())
            d.Add(c.Minor, x.TimeMs, *b);
        d.Add(c.ARim, x.TimeMs, x.ARim);
        d.Add(c.Temp, x.TimeMs, record::Quantity(Column::Temp, x.Temp));
    }
    // Buckets without records hold zeros that are not data. With them gone, a gap shows only as a
    // jump from one bucket's LastMs to the next one's FirstMs.
    for (auto* values : {&c.Angle, &c.Minor, &c.ARim, &c.Temp})
        std::erase_if(*values, [](const Bucket& b) { return b.Count == 0; });
    return c;
}

} // namespace report

namespace report::chartpanels {

namespace {

using namespace chartdraw;

Panel SeriesPanel(const std::vector<Bucket>& series, const QString& title, const QColor& color) {
    Panel panel;
    panel.AxisTitle = title;
    panel.Buckets = &series;
    panel.Color = color;
    panel.EmptyText = "no values in the logs";
    return panel;
}

} // namespace

std::vector<Panel> ChartPanels(const RunReport& r, const ChartSeries& series) {
    const QPen fitPen(FitRed, 1.6);
    const QPen theoryPen(TheoryGreen, 1.6, Qt::DashLine);
    const QPen correctedPen(CorrectedCyan, 1.6);
    const QPen airyPen(AiryOrange, 1.6);
    const int64_t mid = r.Fit.FromMs + (r.Fit.ToMs - r.Fit.FromMs) / 2;

    Panel angle = SeriesPanel(series.Angle, "Angle (deg, unwrapped)", DataBlue);
    angle.LineWidth = 4.0; // a band under the fit, still visible beside it
    angle.Overlays.push_back(
        {{r.Fit.FromMs, r.Fit.At(r.Fit.FromMs)}, {r.Fit.ToMs, r.Fit.At(r.Fit.ToMs)}, fitPen});
    angle.Legend.push_back({"Precession angle, ccw from east", QPen(DataBlue, 2)});
    angle.Legend.push_back(
        {Q(fmt::format("Least-squares fit {} deg/h", Rounded(r.Fit.Rate, r.Fit.StdError))), fitPen});
    // The theory gives a rate but no starting angle, so the line borrows the fit's value at mid:
    // if that is 50 degrees and the theory 12 deg/h, the line reaches 62 an hour later.
    if (r.Final.Theory) {
        // Drawn through the fit's middle, so only the slopes are compared.
        auto at = [&](int64_t t) {
            return r.Fit.At(mid) +
                   *r.Final.Theory * static_cast<double>(t - mid) / static_cast<double>(MsPerHour);
        };
        angle.Overlays.push_back({{r.Fit.FromMs, at(r.Fit.FromMs)}, {r.Fit.ToMs, at(r.Fit.ToMs)}, theoryPen});
        angle.Legend.push_back({Q(fmt::format("Theory {:.3f} deg/h", *r.Final.Theory)), theoryPen});
    }

    Panel rate;
    rate.AxisTitle = "Rate (deg/h)";
    rate.Color = WindowPurple;
    // Half a window in milliseconds, which moves each rate from its window's start to its middle.
    // A 6 h window gives 10,800,000, and the lines then break at steps above 5,400,000 ms, or 1.5
    // h.
    const int64_t halfWindow = static_cast<int64_t>(std::nearbyint(r.Options.WindowHours * MsPerHour / 2));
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
    // The Airy share has its own scale, so its values can't be read against the rates on the left.
    rate.RightLines = {airy};
    rate.RightTitle = "Airy share (deg/h)";
    // The level lines here span the whole run, unlike the angle's lines, which end where the fit
    // does.
    rate.Overlays.push_back({{r.FromMs, r.Corrected.Rate},
                             {r.ToMs, r.Corrected.Rate},
                             QPen(CorrectedCyan, 1.2, Qt::DashDotLine)});
    rate.Overlays.push_back({{r.FromMs, r.Fit.Rate}, {r.ToMs, r.Fit.Rate}, fitPen});
    // Without windows the entries for the window lines are left out, but the whole-run lines and
    // their entry remain.
    if (!r.Windows.empty()) {
        rate.Legend.push_back(
            {Q(fmt::format("Measured over {:g} h windows, at their middle", r.Options.WindowHours)),
             QPen(WindowPurple, 2)});
        rate.Legend.push_back({"Corrected: measured minus Airy", correctedPen});
        rate.Legend.push_back({"Airy share (elliptical swing), right-hand scale", airyPen});
    }
    // Each number takes its decimals from its own error, three at most.
    rate.Legend.push_back({Q(fmt::format("Whole run: measured {}, final {}",
                                         Fixed(r.Fit.Rate, std::min(3, DecimalsFor(r.Fit.StdError))),
                                         Fixed(r.Final.Rate, std::min(3, DecimalsFor(r.Final.Total))))),
                           fitPen});
    if (r.Final.Theory) {
        rate.Overlays.push_back({{r.FromMs, *r.Final.Theory}, {r.ToMs, *r.Final.Theory}, theoryPen});
        rate.Legend.push_back({"Theory", theoryPen});
    }
    rate.EmptyText = Q(fmt::format("the run is too short for a {:g} h window", r.Options.WindowHours));

    return {angle, rate, SeriesPanel(series.Minor, "Minor axis b (mm)", QColor(200, 110, 0)),
            SeriesPanel(series.ARim, "Amplitude ARim (mm)", QColor(0, 140, 150)),
            SeriesPanel(series.Temp, "Temperature (\u00b0C)", QColor(190, 40, 110))};
}

} // namespace report::chartpanels
