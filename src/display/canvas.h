#pragma once
// Classic canvas semantics on a QImage: pen, brush and font colours, Rectangle (right and bottom
// edges exclusive), Line/MoveTo/LineTo (end pixel excluded), TextOut over a brush-coloured
// background, CopyRect with stretching. No antialiasing, so every pixel is exact.
#include "util/colors.h"

#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>

QRgb ToRgb(TColor color);
TColor FromRgb(QRgb rgb);

class Canvas {
public:
    Canvas(int width, int height, TColor background);

    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    // New size; what fits stays, the rest is filled with the given colour.
    void SetSize(int width, int height, TColor fill);

    TColor PenColor = clr::Black;
    TColor BrushColor = clr::White;
    TColor FontColor = clr::Black;
    int FontSize = 10; // points
    std::string FontName = "Sans";

    void Rectangle(int x1, int y1, int x2, int y2);
    void Line(int x1, int y1, int x2, int y2);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void TextOut(int x, int y, const std::string& text);
    // Copies src's rectangle into this canvas's rectangle, stretching as needed.
    void CopyRect(const QRect& dest, const Canvas& src, const QRect& source);

    TColor Pixel(int x, int y) const;
    const QImage& Image() const { return image_; }

    // Called with the touched rectangle after every drawing operation (the widget repaints it).
    std::function<void(const QRect&)> OnChange;

private:
    void Changed(const QRect& r);
    QImage image_;
    int penX_ = 0;
    int penY_ = 0;
};

// Writes the canvas's whole image as a PNG file, atomically (temporary file renamed over the
// target); throws ConsoleError naming the file and the reason when it cannot.
void SaveCanvasPng(const Canvas& canvas, const std::string& fileName);
// Writes an image as a PNG file by way of a new file renamed over the old (never through a link at the
// name); returns why it could not, empty when it did.
std::string SavePng(const QImage& image, const std::string& fileName);
