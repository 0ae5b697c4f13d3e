// Canvas drawing on a QImage with exact pixels.
#include "display/canvas.h"

#include "util/errors.h"
#include "util/replace_file.h"

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <optional>
#include <utility>

namespace {

// 96 dots per inch, so that font points map to the same pixels on every machine and in the PNG files.
constexpr int DotsPerMeter = 3780;
constexpr QRgb OpaqueAlpha = 0xFF000000u;

__extension__ typedef __int128 Wide;

QImage NewImage(int width, int height, TColor fill) {
    QImage image(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
    if (!image.isNull()) {
        image.setDotsPerMeterX(DotsPerMeter);
        image.setDotsPerMeterY(DotsPerMeter);
        image.fill(ToRgb(fill));
    }
    return image;
}

// The part of the inclusive pixel range that lies on the image; coordinates may be far outside int.
std::optional<QRect> Clip(const QImage& image, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, image.width() - 1);
    bottom = std::min<int64_t>(bottom, image.height() - 1);
    if (left > right || top > bottom)
        return std::nullopt;
    return QRect(QPoint(int(left), int(top)), QPoint(int(right), int(bottom)));
}

QRgb* Row(QImage& image, int y) {
    return reinterpret_cast<QRgb*>(image.scanLine(y));
}

std::optional<QRect> Fill(QImage& image, int64_t left, int64_t top, int64_t right, int64_t bottom, QRgb rgb) {
    const auto r = Clip(image, left, top, right, bottom);
    if (r) {
        for (int y = r->top(); y <= r->bottom(); ++y) {
            QRgb* row = Row(image, y);
            std::fill(row + r->left(), row + r->right() + 1, rgb);
        }
    }
    return r;
}

// Bresenham from (x0, y0) towards (x1, y1), the end pixel excluded. Step i along the major axis
// moves the minor axis by i * dMinor / n rounded, halves away from the start. Only the steps whose
// major coordinate lies on the image are walked, so far-off end points cost nothing.
std::optional<QRect> Segment(QImage& image, int64_t x0, int64_t y0, int64_t x1, int64_t y1, QRgb rgb) {
    const int64_t adx = x1 >= x0 ? x1 - x0 : x0 - x1;
    const int64_t ady = y1 >= y0 ? y1 - y0 : y0 - y1;
    const int64_t n = std::max(adx, ady);
    if (n == 0 || image.isNull())
        return std::nullopt;
    const bool xMajor = adx >= ady;
    const int64_t m0 = xMajor ? x0 : y0;
    const int64_t q0 = xMajor ? y0 : x0;
    const int64_t sm = (xMajor ? x1 >= x0 : y1 >= y0) ? 1 : -1;
    const int64_t sq = (xMajor ? y1 >= y0 : x1 >= x0) ? 1 : -1;
    const int64_t dq = xMajor ? ady : adx;
    const int64_t mExtent = xMajor ? image.width() : image.height();
    const int64_t qExtent = xMajor ? image.height() : image.width();

    int64_t lo = 0;
    int64_t hi = n - 1;
    if (sm > 0) {
        lo = std::max(lo, -m0);
        hi = std::min(hi, mExtent - 1 - m0);
    } else {
        lo = std::max(lo, m0 - (mExtent - 1));
        hi = std::min(hi, m0);
    }
    if (lo > hi)
        return std::nullopt;

    const int64_t twoN = 2 * n;
    // A segment that starts on the image (the usual case) needs no 128-bit division.
    int64_t q = 0;
    int64_t rest = n;
    if (lo != 0) {
        const Wide start = Wide(2) * lo * dq + n;
        q = int64_t(start / twoN);
        rest = int64_t(start % twoN);
    }
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (int64_t i = lo; i <= hi; ++i) {
        const int64_t minor = q0 + sq * q;
        if (minor >= 0 && minor < qExtent) {
            const int64_t major = m0 + sm * i;
            const int64_t x = xMajor ? major : minor;
            const int64_t y = xMajor ? minor : major;
            Row(image, int(y))[x] = rgb;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        rest += 2 * dq;
        if (rest >= twoN) {
            rest -= twoN;
            ++q;
        }
    }
    if (minX > maxX)
        return std::nullopt;
    return QRect(QPoint(int(minX), int(minY)), QPoint(int(maxX), int(maxY)));
}

} // namespace

QRgb ToRgb(TColor color) {
    const auto c = static_cast<uint32_t>(color);
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

TColor FromRgb(QRgb rgb) {
    return TColor(qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16));
}

Canvas::Canvas(int width, int height, TColor background) : image_(NewImage(width, height, background)) {}

void Canvas::SetSize(int width, int height, TColor fill) {
    if (width == Width() && height == Height())
        return;
    QImage resized = NewImage(width, height, fill);
    const int w = std::min(width, Width());
    const int h = std::min(height, Height());
    for (int y = 0; y < h; ++y)
        std::copy_n(Row(image_, y), w, Row(resized, y));
    image_ = std::move(resized);
    if (!image_.isNull())
        Changed(image_.rect());
}

void Canvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    if (x1 == x2 || y1 == y2)
        return;
    const int64_t right = int64_t(x2) - 1;
    const int64_t bottom = int64_t(y2) - 1;
    const QRgb pen = ToRgb(PenColor);
    Fill(image_, int64_t(x1) + 1, int64_t(y1) + 1, right - 1, bottom - 1, ToRgb(BrushColor));
    Fill(image_, x1, y1, right, y1, pen);
    Fill(image_, x1, bottom, right, bottom, pen);
    Fill(image_, x1, y1, x1, bottom, pen);
    Fill(image_, right, y1, right, bottom, pen);
    if (const auto r = Clip(image_, x1, y1, right, bottom))
        Changed(*r);
}

// As the classic canvas does it: the pen ends at the second point.
void Canvas::Line(int x1, int y1, int x2, int y2) {
    MoveTo(x1, y1);
    LineTo(x2, y2);
}

void Canvas::MoveTo(int x, int y) {
    penX_ = x;
    penY_ = y;
}

void Canvas::LineTo(int x, int y) {
    const auto r = Segment(image_, penX_, penY_, x, y, ToRgb(PenColor));
    penX_ = x;
    penY_ = y;
    if (r)
        Changed(*r);
}

void Canvas::TextOut(int x, int y, const std::string& text) {
    // Fonts exist only under a GUI application; without one Qt would crash instead of failing.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw ConsoleError("Cannot draw text \"" + text + "\": no GUI application");
    // Texts are byte strings: one byte, one character.
    const QString s = QString::fromLatin1(text.data(), qsizetype(text.size()));
    QFont font(QString::fromStdString(FontName));
    if (FontSize > 0)
        font.setPointSize(FontSize);
    font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(font, &image_);
    const int64_t width = metrics.horizontalAdvance(s);
    const int64_t height = metrics.height();
    const auto box = Fill(image_, x, y, x + width - 1, y + height - 1, ToRgb(BrushColor));
    if (!box)
        return;
    {
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setClipRect(*box);
        painter.setFont(font);
        painter.setPen(QColor(ToRgb(FontColor)));
        painter.drawText(x, y + metrics.ascent(), s);
    }
    Changed(*box);
}

void Canvas::CopyRect(const QRect& dest, const Canvas& src, const QRect& source) {
    const QRect to = dest.normalized();
    const QRect from = source.normalized();
    if (to.isEmpty() || from.isEmpty())
        return;
    // What lies outside the source image reads as black.
    QImage part = src.image_.copy(from);
    if (part.size() != to.size())
        part = part.scaled(to.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (part.format() != QImage::Format_RGB32)
        part = part.convertToFormat(QImage::Format_RGB32);
    const auto r = Clip(image_, to.left(), to.top(), to.right(), to.bottom());
    if (!r || part.isNull())
        return;
    for (int y = r->top(); y <= r->bottom(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(part.constScanLine(y - to.top()));
        QRgb* out = Row(image_, y);
        for (int x = r->left(); x <= r->right(); ++x)
            out[x] = in[x - to.left()] | OpaqueAlpha;
    }
    Changed(*r);
}

// Outside the image there is no colour: -1, as the classic canvas answers.
TColor Canvas::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return -1;
    return FromRgb(image_.pixel(x, y));
}

void Canvas::Changed(const QRect& r) {
    if (OnChange)
        OnChange(r);
}

void SaveCanvasPng(const Canvas& canvas, const std::string& fileName) {
    const auto fail = [&](const QString& reason) {
        throw ConsoleError("Cannot save picture \"" + fileName + "\": " + reason.toStdString());
    };
    if (canvas.Image().isNull())
        fail(QStringLiteral("the picture is empty"));
    if (const std::string error = SavePng(canvas.Image(), fileName); !error.empty())
        fail(QString::fromStdString(error));
}

std::string SavePng(const QImage& image, const std::string& fileName) {
    // Encoded straight into the new file: no copy of the picture in memory.
    return ReplaceFile(fileName, [&](int fd) {
        QFile file;
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            return file.errorString().toStdString();
        if (!image.save(&file, "PNG") || !file.flush())
            return file.error() != QFileDevice::NoError ? file.errorString().toStdString()
                                                        : std::string("PNG encoding failed");
        return std::string();
    });
}
