// The time display's six scrolling traces.
#include "display/u_lingraph.h"

#include "util/rounding.h"
#include "util/u_timestrings.h"

#include <QRect>
#include <algorithm>

namespace {

constexpr int Left = 5;
constexpr int ZeroLine = 165;
constexpr int32_t MaxValue = 160;

// One step older: entries 2..499 take their right neighbour; 0 and 1 stay as they are.
void Shift(TTrace& trace) {
    std::copy(trace.begin() + 3, trace.begin() + NPoints + 1, trace.begin() + 2);
}

// Computed values may be non-finite (an ellipse that did not close, a division by zero): NaN is
// stored as 0 and infinities or huge values at the 32-bit limits; drawing clamps them to the border.
int32_t ToTraceValue(double v) {
    return RoundToPixel(v);
}

} // namespace

void LinGraph_Init(Canvas& c) {
    c.BrushColor = clr::Black;
    c.PenColor = clr::White;
    c.Rectangle(0, 0, LinGraphWidth, LinGraphHeight);
    for (int i = 0; i <= 10; ++i)
        c.Line(Left + 50 * i, 5, Left + 50 * i, 325);
    for (int i = 0; i <= 8; ++i)
        c.Line(Left, 325 - 40 * i, 505, 325 - 40 * i);
    LinGraph_TextUpperLeft(c, DateTimeStamp());
}

void LinGraph_TextUpperLeft(Canvas& c, const std::string& Txt) {
    c.FontColor = clr::White;
    c.FontSize = 10;
    // A byte string holds at most 255 characters.
    c.TextOut(2, 2, Txt.substr(0, 255));
}

void LinGraph_DispTrace(Canvas& c, const TTrace& Trace, int32_t Color) {
    c.PenColor = Color;
    for (int k = 0; k <= NPoints; ++k) {
        const int32_t y = ZeroLine - std::clamp(Trace[k], -MaxValue, MaxValue);
        if (k == 0)
            c.MoveTo(Left, y);
        else
            c.LineTo(Left + k, y);
    }
}

void LinGraph_Refresh(const LinGraphState& g, Canvas& c, const TraceVisibility& show) {
    LinGraph_Init(c);
    if (show.Tdiff)
        LinGraph_DispTrace(c, g.Trace1, clr::Yellow);
    if (show.AC)
        LinGraph_DispTrace(c, g.Trace2, clr::Red);
    if (show.ARim)
        LinGraph_DispTrace(c, g.Trace3, clr::Aqua);
    if (show.PrecessionAngle)
        LinGraph_DispTrace(c, g.Trace4, clr::Lime);
    if (show.MinorAxis)
        LinGraph_DispTrace(c, g.Trace5, clr::Fuchsia);
    if (show.WidthDrive)
        LinGraph_DispTrace(c, g.Trace6, clr::White);
}

void LinGraph_Update(LinGraphState& g, const CentrePassSample& s) {
    for (TTrace* t : {&g.Trace1, &g.Trace2, &g.Trace3, &g.Trace6})
        Shift(*t);
    g.Trace1[NPoints] = s.TPassCenterDiff;
    g.Trace2[NPoints] = int32_t(s.APeakCenter) - 165;
    g.Trace3[NPoints] = int32_t(s.AmplitudeFromRim_mm) - 165;
    // Unscaled and unshifted: the six-minute step scales and keeps it.
    g.Trace5[NPoints] = ToTraceValue(s.EllipseShortAxis_mm);
    // With neither flag the trace continues at the last drive-width level.
    if (s.UseMinimalDriveWidth)
        g.Trace6[NPoints] = -150;
    if (s.UseMaximalDriveWidth)
        g.Trace6[NPoints] = -140;
}

void LinGraph_Update_FP(LinGraphState& g, const SlowSample& s) {
    Shift(g.Trace4);
    Shift(g.Trace5);
    g.Trace4[NPoints] = ToTraceValue(s.PrecessionAngle_Degrees / 180 * 160);
    g.Trace5[NPoints] = ToTraceValue(s.EllipseShortAxis_mm * 4);
}

void LinGraph_SaveImageToFile(const Canvas& c, const std::string& ToFileName) {
    Canvas png(LinGraphWidth + 1, LinGraphHeight + 1, clr::Black);
    png.CopyRect(QRect(0, 0, LinGraphWidth + 1, LinGraphHeight + 1), c,
                 QRect(0, 0, LinGraphWidth, LinGraphHeight));
    SaveCanvasPng(png, ToFileName + ".PNG");
}
