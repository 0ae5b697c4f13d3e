#pragma once
// The compass display: a polar plot of the floor drawn on the window's own surface, north up.
#include "analysis/u_calc.h"
#include "display/canvas.h"

#include <cstdint>
#include <string>

class TCompass {
public:
    static constexpr long double TwoPi = 6.283185307179586476925286766559L;

    void Init(Canvas* Form, int32_t X, int32_t Y, int32_t Size);
    void Redraw();
    void DrawCircle(int32_t R, TColor Color);
    void DrawCircle(int32_t XX, int32_t YY, int32_t R, TColor Color);
    void PlotPoint(int32_t X, int32_t Y, int32_t Size, TColor Color);
    void PlotFilledBox(int32_t X, int32_t Y, int32_t Size, TColor Color);
    void DrawRadialLine(double Angle, double RStart, double RStop, TColor Color);
    void PlotAngleMarker(double Angle, TColor Color);
    void TextLowerLeft(const std::string& Txt);
    void SaveImageToFile(const std::string& ToFileName);

    Canvas* C_Form = nullptr;
    int32_t C_Left = 0;
    int32_t C_Top = 0;
    int32_t C_Size = 0;
    int32_t C_Center_X = 0;
    int32_t C_Center_Y = 0;
    // Pixels per position unit, as of the latest blip; pixels per sensor count in "Cal Zero".
    int32_t CompassScale = 0;
    int32_t CalibrationScale = 0;
};

// The operator's compass scale: the scale box's number, and "Enlarge".
struct CompassZoom {
    int32_t Scale = 0;
    bool Enlarge = false;
};

// Draws one mark of the swing analysis in its kind's shape and colour; the compass must have been placed
// with Init first. A blip takes up the zoom's scale: the previous blip is erased at the scale it was
// drawn with, everything from the new blip on is drawn at the new one.
void PlotMark(TCompass& compass, const CompassMark& mark, const CompassZoom& zoom);
