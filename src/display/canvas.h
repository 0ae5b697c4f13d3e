#pragma once
// Classic canvas semantics on a QImage: pen, brush and font colours, Rectangle (right and bottom
// edges exclusive), Line/MoveTo/LineTo (end pixel excluded), TextOut over a brush-coloured
// background, CopyRect with stretching. No antialiasing, so every pixel is exact.
#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>

// Colour values keep the classic encoding: red in the low byte, then green, then blue.
using TColor = int32_t;
namespace clr {
constexpr TColor Black = 0x000000;
constexpr TColor White = 0xFFFFFF;
constexpr TColor Red = 0x0000FF;
constexpr TColor Lime = 0x00FF00;
constexpr TColor Yellow = 0x00FFFF;
constexpr TColor Aqua = 0xFFFF00;
constexpr TColor Fuchsia = 0xFF00FF;
constexpr TColor Grid = 30464;           // 0, 119, 0
constexpr TColor DarkGreen = 16384;      // 0, 64, 0
constexpr TColor Brown = 16512;          // 128, 64, 0
constexpr TColor SkyBlue = 0xF0CAA6;     // 166, 202, 240
constexpr TColor LinGraphBack = 8421440; // 64, 128, 128
} // namespace clr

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
