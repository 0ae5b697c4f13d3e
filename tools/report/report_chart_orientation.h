#pragma once
// The picture's strip for the suspension and the Hall sensors: the minor axis's slope, the rate and the
// angle's wobble against the swing's direction, each with what the fits give.
#include "report_analysis.h"

#include <QPainter>
#include <QRect>
#include <QRectF>

namespace report {

inline constexpr int OrientationHeight = 330;
inline constexpr int OrientationPanels = 3;

// Draws into area (the picture's full width below the time charts), where either fit has half a turn.
void DrawOrientationCharts(QPainter& p, const QRect& area, const RunReport& r);
// The plot frame of panel 0 (the minor axis's slope), 1 (the rate) or 2 (the angle's wobble) in that
// area; x runs 0..180 degrees.
QRectF OrientationFrame(const QRect& area, int panel);

} // namespace report
