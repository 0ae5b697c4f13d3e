#pragma once
// Small drawing helpers the picture's parts share: scale steps and titles along an axis.
#include <QPainter>
#include <QRectF>
#include <QString>

#include <cmath>

namespace report::chartdraw {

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
