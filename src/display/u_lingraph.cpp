#include "display/u_lingraph.h"

#include "analysis/u_calc.h"
#include "app/flags.h"
#include "display/canvas.h"
#include "display/u_compass.h"
#include "link/u_messages.h"
#include "util/u_timestrings.h"
#include "util/view.h"

#include <QRect>
#include <algorithm>

LinGraphState LinGraph;

namespace {

constexpr int Width = 510;
constexpr int Height = 330;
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

void LinGraph_Init() {
    View().SetLinGraphSize(Width, Height);
    Canvas& c = View().LinGraphCanvas();
    c.BrushColor = clr::Black;
    c.PenColor = clr::White;
    c.Rectangle(0, 0, Width, Height);
    for (int i = 0; i <= 10; ++i)
        c.Line(Left + 50 * i, 5, Left + 50 * i, 325);
    for (int i = 0; i <= 8; ++i)
        c.Line(Left, 325 - 40 * i, 505, 325 - 40 * i);
    LinGraph_TextUpperLeft(DateTimeStamp());
}

void LinGraph_TextUpperLeft(const std::string& Txt) {
    Canvas& c = View().LinGraphCanvas();
    c.FontColor = clr::White;
    c.FontSize = 10;
    // A byte string holds at most 255 characters.
    c.TextOut(2, 2, Txt.substr(0, 255));
}

void LinGraph_DispTrace(const TTrace& Trace, int32_t Color) {
    Canvas& c = View().LinGraphCanvas();
    c.PenColor = Color;
    for (int k = 0; k <= NPoints; ++k) {
        const int32_t y = ZeroLine - std::clamp(Trace[k], -MaxValue, MaxValue);
        if (k == 0)
            c.MoveTo(Left, y);
        else
            c.LineTo(Left + k, y);
    }
}

void LinGraph_Refresh() {
    LinGraph_Init();
    const ConsoleView& view = View();
    if (view.Checked("CbxShowTdiff"))
        LinGraph_DispTrace(LinGraph.Trace1, clr::Yellow);
    if (view.Checked("CbxShowAC"))
        LinGraph_DispTrace(LinGraph.Trace2, clr::Red);
    if (view.Checked("CbxShowARim"))
        LinGraph_DispTrace(LinGraph.Trace3, clr::Aqua);
    if (view.Checked("CbxShowPrecessionAngle"))
        LinGraph_DispTrace(LinGraph.Trace4, clr::Lime);
    if (view.Checked("CbxShowMinorAxis"))
        LinGraph_DispTrace(LinGraph.Trace5, clr::Fuchsia);
    if (view.Checked("CbxShowWidthDrive"))
        LinGraph_DispTrace(LinGraph.Trace6, clr::White);
}

void LinGraph_Update() {
    LinGraphState& g = LinGraph;
    for (TTrace* t : {&g.Trace1, &g.Trace2, &g.Trace3, &g.Trace6})
        Shift(*t);
    g.Trace1[NPoints] = Readings.TPassCenterDiff;
    g.Trace2[NPoints] = int32_t(Readings.APeakCenter) - 165;
    g.Trace3[NPoints] = int32_t(Readings.AmplitudeFromRim_mm) - 165;
    // Unscaled and unshifted: the six-minute step scales and keeps it.
    g.Trace5[NPoints] = ToTraceValue(Calc.EllipseShortAxis_mm);
    // With neither flag the trace continues at the last drive-width level.
    if (Flags.UseMinimalDriveWidth)
        g.Trace6[NPoints] = -150;
    if (Flags.UseMaximalDriveWidth)
        g.Trace6[NPoints] = -140;
    LinGraph_Refresh();
}

void LinGraph_Update_FP() {
    LinGraphState& g = LinGraph;
    Shift(g.Trace4);
    Shift(g.Trace5);
    g.Trace4[NPoints] = ToTraceValue(Calc.PrecessionAngle_Degrees / 180 * 160);
    g.Trace5[NPoints] = ToTraceValue(Calc.EllipseShortAxis_mm * 4);
    LinGraph_Refresh();
}

void LinGraph_SaveImageToFile(const std::string& ToFileName) {
    Canvas png(Width + 1, Height + 1, clr::Black);
    png.CopyRect(QRect(0, 0, Width + 1, Height + 1), View().LinGraphCanvas(), QRect(0, 0, Width, Height));
    SaveCanvasPng(png, ToFileName + ".PNG");
}
