#pragma once
// The time display: six traces scrolling one pixel per point in the paint box LinGraph.
#include "display/canvas.h"

#include <array>
#include <cstdint>
#include <string>

constexpr int NPoints = 500;
using TTrace = std::array<int32_t, 502>;

// The paint box as the time display lays it out.
constexpr int LinGraphWidth = 510;
constexpr int LinGraphHeight = 330;

struct LinGraphState {
    TTrace Trace1{}, Trace2{}, Trace3{}, Trace4{}, Trace5{}, Trace6{};
};

// Which traces are drawn (the "Show" boxes).
struct TraceVisibility {
    bool Tdiff = true, AC = true, ARim = true, PrecessionAngle = true, MinorAxis = true, WidthDrive = true;
};

// The values of one centre pass.
struct CentrePassSample {
    int32_t TPassCenterDiff = 0;
    uint8_t APeakCenter = 0;
    uint16_t AmplitudeFromRim_mm = 0;
    double EllipseShortAxis_mm = 0;
    bool UseMinimalDriveWidth = false;
    bool UseMaximalDriveWidth = false;
};

// The values of one six-minute column.
struct SlowSample {
    double PrecessionAngle_Degrees = 0;
    double EllipseShortAxis_mm = 0;
};

// Expects the canvas at LinGraphWidth x LinGraphHeight.
void LinGraph_Init(Canvas& c);
void LinGraph_TextUpperLeft(Canvas& c, const std::string& Txt);
void LinGraph_DispTrace(Canvas& c, const TTrace& Trace, int32_t Color);
void LinGraph_Refresh(const LinGraphState& g, Canvas& c, const TraceVisibility& show);
// A column per centre pass for the fast traces; the slow traces take one every six minutes.
void LinGraph_Update(LinGraphState& g, const CentrePassSample& s);
void LinGraph_Update_FP(LinGraphState& g, const SlowSample& s);
void LinGraph_SaveImageToFile(const Canvas& c, const std::string& ToFileName);
