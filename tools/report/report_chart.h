#pragma once
// The run's time charts as one picture. Drawing text needs a QGuiApplication.
#include "report_analysis.h"

#include <QImage>

#include <filesystem>

namespace report {

inline constexpr int ChartWidth = 1200;
inline constexpr int ChartHeight = 1150;

// Angle with its fit, sliding-window rate, minor axis, amplitude and temperature over one time axis.
QImage DrawChart(const Report& report);
// Throws ReportError when the picture cannot be written.
void SaveChart(const Report& report, const std::filesystem::path& file);

} // namespace report
