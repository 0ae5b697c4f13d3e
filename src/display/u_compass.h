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
};

// Draws one mark of the swing analysis; the compass must have been placed with Init first.
void PlotMark(TCompass& compass, const CompassMark& mark);
