#pragma once
// The values each column of the data record can hold. The column layout itself is the console's.
#include "logging/data_record.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace report {

using record::Column;
using record::ColumnCount;

struct ColumnRange {
    std::string_view Name; // header text
    int64_t Min = 0;
    int64_t Max = 0;
    int64_t Multiple = 1; // every value is a multiple of this
    bool Real = false;    // a rounded real value: may be written as nan, inf or -inf
};

// Ranges follow the console's variables: 16- and 8-bit readings, the rim amplitude as whole
// millimetres times ten, angles from atan2 in degrees, Hall ratios of at most 2 times 10000, and a
// minor axis no longer than the largest set-point amplitude.
inline constexpr std::array<ColumnRange, ColumnCount> Columns = [] {
    std::array<ColumnRange, ColumnCount> c = {{
        {{}, 0, 65535},           {{}, 0, 65535},
        {{}, -65535, 65535},      {{}, 0, 255},
        {{}, 0, 65535},           {{}, 0, 255},
        {{}, 0, 65535},           {{}, 0, 255},
        {{}, 0, 655350, 10},      {{}, -65535, 65535, 1, true},
        {{}, -180, 180, 1, true}, {{}, 0, 255},
        {{}, 0, 20000, 1, true},  {{}, 0, 20000, 1, true},
        {{}, -180, 180, 1, true}, {{}, -180, 180, 1, true},
        {{}, -32768, 32767},      {{}, -32768, 32767},
        {{}, -32768, 32767},
    }};
    for (size_t i = 0; i < c.size(); ++i)
        c[i].Name = record::ColumnNames[i];
    return c;
}();

inline constexpr const ColumnRange& Range(Column c) {
    return Columns[static_cast<size_t>(c)];
}

} // namespace report
