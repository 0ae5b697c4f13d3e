#pragma once
// The picture's panels of a measured run: what each shows, its lines, overlays and legend.
#include "report_analysis.h"

#include <QColor>
#include <QPen>
#include <QString>

#include <string>
#include <vector>

namespace report {

// A time series reduced to a bucket per pixel column for drawing.
struct Bucket {
    int64_t FirstMs = 0;
    int64_t LastMs = 0;
    float Min = 0;
    float Max = 0;
    double Mean = 0;
    uint32_t Count = 0;
};
inline constexpr int ChartBuckets = 1200; // about one per pixel column of the chart

// The records drawn: angle (unwrapped), minor axis, amplitude and temperature.
struct ChartSeries {
    std::vector<Bucket> Angle, Minor, ARim, Temp;
};
// Buckets of equal time over fromMs..toMs, each with the range and mean of its records' values.
ChartSeries Decimate(const SeriesView& series, int64_t fromMs, int64_t toMs);

} // namespace report

namespace report::chartpanels {

inline QString Q(const std::string& s) {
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
struct LegendRow {
    std::vector<std::pair<const LegendEntry*, QPointF>> Entries; // the entry and its swatch's left end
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

// The five panels, top to bottom: angle with its fit, window rates, minor axis, amplitude, temperature.
std::vector<Panel> ChartPanels(const RunReport& r, const ChartSeries& series);

} // namespace report::chartpanels
