#pragma once
// The data record's columns as the console writes them: order, header names and the values each can
// hold. The one place the report knows the column layout.
#include <array>
#include <cstdint>
#include <string_view>

namespace report {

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

struct ColumnSpec {
    std::string_view Name; // header text
    int64_t Min = 0;
    int64_t Max = 0;
    int64_t Multiple = 1; // every value is a multiple of this
    bool Real = false;    // a rounded real value: may be written as nan, inf or -inf
};

// Ranges follow the console's variables: 16- and 8-bit readings, the rim amplitude as whole
// millimetres times ten, angles from atan2 in degrees, Hall ratios of at most 2 times 10000, and a
// minor axis no longer than the largest set-point amplitude.
inline constexpr std::array<ColumnSpec, ColumnCount> Columns = {{
    {"Stat", 0, 65535},
    {"TPCenter", 0, 65535},
    {"TDiff", -65535, 65535},
    {"APC", 0, 255},
    {"TPRim1", 0, 65535},
    {"APR1", 0, 255},
    {"TPRim2", 0, 65535},
    {"APR2", 0, 255},
    {"ARim", 0, 655350, 10},
    {"Short", -65535, 65535, 1, true},
    {"Angle", -180, 180, 1, true},
    {"T-Top", 0, 255},
    {"AmplX", 0, 20000, 1, true},
    {"AmplY", 0, 20000, 1, true},
    {"AnglX", -180, 180, 1, true},
    {"AnglY", -180, 180, 1, true},
    {"Temp", -32768, 32767},
    {"Hygro", -32768, 32767},
    {"Baro", -32768, 32767},
}};

inline constexpr const ColumnSpec& Spec(Column c) {
    return Columns[static_cast<size_t>(c)];
}

} // namespace report
