#pragma once
// What the picture's parts share: its colours, scale steps and titles along an axis.
#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <cmath>

namespace report::chartdraw {

// The picture's colours, each with one meaning wherever it is drawn.
inline const QColor DataBlue(70, 120, 215);     // the logged values
inline const QColor FitRed(210, 30, 30);        // fits and fitted curves
inline const QColor TheoryGreen(20, 140, 60);   // theory and what the fit names (a long axis)
inline const QColor WindowPurple(120, 50, 160); // window rates and their bins
inline const QColor CorrectedCyan(0, 125, 140); // the corrected rate
inline const QColor AiryOrange(235, 130, 0);    // the Airy share
inline const QColor GridGrey(225, 225, 225);    // grid lines
inline const QColor TextBlack(20, 20, 20);      // text and frames

// 1, 2 or 5 times a power of ten, giving about `count` steps over `range`.
inline double NiceStep(double range, double count) {
    const double raw = range / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    const double nice = norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10;
    return nice * magnitude;
}

// Text turned a quarter counter-clockwise, centred in the box (a vertical axis's title).
inline void DrawRotatedText(QPainter& p, const QRectF& box, const QString& text) {
    p.save();
    p.translate(box.center());
    p.rotate(-90);
    p.drawText(QRectF(-box.height() / 2, -box.width() / 2, box.height(), box.width()), Qt::AlignCenter, text);
    p.restore();
}

} // namespace report::chartdraw
