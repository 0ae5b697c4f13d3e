#pragma once
// The run's time charts as one picture. Drawing text needs a QGuiApplication.
#include "report_analysis.h"
#include "report_events.h"

#include <QImage>

#include <filesystem>

namespace report {

inline constexpr int ChartWidth = 1200;
inline constexpr int ChartHeight = 1150;

// Angle with its fit, sliding-window rate, minor axis, amplitude and temperature over one time axis,
// the operator's actions marked on it.
QImage DrawChart(const RunReport& report, const SeriesView& series,
                 const std::vector<OperatorAction>& actions = {});
// Throws ReportError when the picture cannot be written.
void SaveChart(const RunReport& report, const SeriesView& series, const std::filesystem::path& file,
               const std::vector<OperatorAction>& actions = {});

// The colour of an action's marks.
QColor ActionColour(ActionKind kind);
// The top of each panel's data area, below its legend (for checks of the picture).
int PlotTop(int panel, int legendRows);

} // namespace report
