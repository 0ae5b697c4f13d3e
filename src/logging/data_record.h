#pragma once
// The data record: one line per swing period in the data log. The column layout lives here once;
// the report tool reads the logs by it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace record {

// The 19 columns, in the order they are written.
enum class Column : int {
    Stat,
    TPCenter,
    TDiff,
    APC,
    TPRim1,
    APR1,
    TPRim2,
    APR2,
    ARim,
    Short,
    Angle,
    TTop,
    AmplX,
    AmplY,
    AnglX,
    AnglY,
    Temp,
    Hygro,
    Baro
};
inline constexpr int ColumnCount = 19;
inline constexpr std::array<std::string_view, ColumnCount> ColumnNames = {
    "Stat",  "TPCenter", "TDiff", "APC",   "TPRim1", "APR1",  "TPRim2", "APR2",  "ARim", "Short",
    "Angle", "T-Top",    "AmplX", "AmplY", "AnglX",  "AnglY", "Temp",   "Hygro", "Baro"};

// The column header line written at the start of every data log.
inline constexpr std::string_view HeaderLine =
    "**, Stat,   TPCenter,   TDiff, APC,    TPRim1, APR1,  TPRim2,  APR2,  ARim,  Short, Angle, "
    "T-Top, AmplX, AmplY, AnglX, AnglY, Temp, Hygro,  Baro,";
// Appended to the first record after an automatic compass picture.
inline constexpr std::string_view ScreenShotMark = "ScreenShot,";

} // namespace record
