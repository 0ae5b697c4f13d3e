#pragma once
// The picture's strip for an uneven suspension: the minor axis's slope and the rate against the swing's
// direction, each with what the fitted suspension gives.
#include "report_analysis.h"

#include <QPainter>
#include <QRect>
#include <QRectF>

namespace report {

inline constexpr int OrientationHeight = 330;

// Draws into area (the picture's full width below the time charts); needs r.Suspension.Enough.
void DrawOrientationCharts(QPainter& p, const QRect& area, const RunReport& r);
// The plot frame of panel 0 (the minor axis's slope) or 1 (the rate) in that area; x runs 0..180 degrees.
QRectF OrientationFrame(const QRect& area, int panel);

} // namespace report
