#pragma once
// The data record's layout, one table row per column: the column enum, the header line, the record
// text's formats and the values each column can hold all come from PENDULUM_RECORD_COLUMNS. The console
// writes its data logs by it and the report tool reads them by it.
#include "link/datagrams.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string_view>

namespace record {

enum class Kind : uint8_t {
    Integer, // a whole reading, written as is
    Real     // a rounded real value: written as nan, inf or -inf when it has no integer
};

// One row per column, in the order written:
//   enum name, header word, blanks before it in the header, printf format of the written value with
//   its closing ", ", least and greatest written value, scale from the value to the written number
//   (a whole multiple for an integer column), kind, the unit of the quantity it holds ("" for a count or
//   a ratio), and the written numbers per unit.
// Ranges follow the console's variables: 16- and 8-bit readings, the rim amplitude as whole millimetres
// times ten, angles from atan2 in degrees, Hall ratios of at most 2 times 10000, and a minor axis no
// longer than the largest set-point amplitude. The sensors log tenths of a degree Celsius and of a
// hectopascal, and whole percent of humidity.
#define PENDULUM_RECORD_COLUMNS(X)                                                                           \
    X(Stat, "Stat", 1, "%6d, ", 0, 65535, 1, Integer, "", 1)                                                 \
    X(TPCenter, "TPCenter", 3, "%8d, ", 0, 65535, 1, Integer, "", 1)                                         \
    X(TDiff, "TDiff", 3, "%8d, ", -65535, 65535, 1, Integer, "", 1)                                          \
    X(APC, "APC", 1, "%4d, ", 0, 255, 1, Integer, "", 1)                                                     \
    X(TPRim1, "TPRim1", 4, "%8d, ", 0, 65535, 1, Integer, "", 1)                                             \
    X(APR1, "APR1", 1, "%4d, ", 0, 255, 1, Integer, "", 1)                                                   \
    X(TPRim2, "TPRim2", 2, "%8d, ", 0, 65535, 1, Integer, "", 1)                                             \
    X(APR2, "APR2", 2, "%4d, ", 0, 255, 1, Integer, "", 1)                                                   \
    X(ARim, "ARim", 2, "%6d, ", 0, 655350, 10, Integer, "mm", 10)                                            \
    X(Short, "Short", 2, "%5d, ", -65535, 65535, 1, Real, "mm", 1)                                           \
    X(Angle, "Angle", 1, "%5d, ", -180, 180, 1, Real, "deg", 1)                                              \
    X(TTop, "T-Top", 1, "%5d, ", 0, 255, 1, Integer, "", 1)                                                  \
    X(AmplX, "AmplX", 1, "%5d, ", 0, 20000, 10000, Real, "", 10000)                                          \
    X(AmplY, "AmplY", 1, "%5d, ", 0, 20000, 10000, Real, "", 10000)                                          \
    X(AnglX, "AnglX", 1, "%5d, ", -180, 180, 180.0 / std::numbers::pi, Real, "deg", 1)                       \
    X(AnglY, "AnglY", 1, "%5d, ", -180, 180, 180.0 / std::numbers::pi, Real, "deg", 1)                       \
    X(Temp, "Temp", 1, "%5d, ", -32768, 32767, 1, Integer, "\u00b0C", 10)                                    \
    X(Hygro, "Hygro", 1, "%5d, ", -32768, 32767, 1, Integer, "%", 1)                                         \
    X(Baro, "Baro", 2, "%5d, ", -32768, 32767, 1, Integer, "hPa", 10)

enum class Column : int {
#define PENDULUM_RECORD_ENUM(name, ...) name,
    PENDULUM_RECORD_COLUMNS(PENDULUM_RECORD_ENUM)
#undef PENDULUM_RECORD_ENUM
};

struct ColumnInfo {
    std::string_view Name; // header word
    int HeaderBlanks = 1;  // before the word in the header line
    const char* Format = "%5d, ";
    int64_t Min = 0;
    int64_t Max = 0;
    double Scale = 1;
    Kind Type = Kind::Integer;
    std::string_view Unit; // of the quantity the column holds
    double PerUnit = 1;    // written numbers per unit

    constexpr bool Real() const { return Type == Kind::Real; }
    // Every written value of an integer column is a whole multiple of its scale.
    constexpr int64_t Multiple() const { return Type == Kind::Integer ? static_cast<int64_t>(Scale) : 1; }
};

inline constexpr std::array Columns = {
#define PENDULUM_RECORD_SPEC(name, word, blanks, format, min, max, scale, kind, unit, perUnit)               \
    ColumnInfo{word, blanks, format, min, max, scale, Kind::kind, unit, perUnit},
    PENDULUM_RECORD_COLUMNS(PENDULUM_RECORD_SPEC)
#undef PENDULUM_RECORD_SPEC
};
inline constexpr int ColumnCount = static_cast<int>(Columns.size());

inline constexpr const ColumnInfo& Info(Column c) {
    return Columns[static_cast<size_t>(c)];
}
// A written number as the quantity in its column's unit.
inline constexpr double Quantity(Column c, double written) {
    return written / Info(c).PerUnit;
}

// The status word of the Stat column (the controller's, as the console's lamps show it), bit by bit in
// the order of the console's lamps: the lamp's name, what it means when lit, whether that is abnormal
// (red on the operator's page), and whether it stays lit until cleared, which makes it an alert.
struct StatusBit {
    uint16_t Mask = 0;
    std::string_view Lamp;
    std::string_view Meaning;
    bool Abnormal = false;
    bool Latched = false;
};
inline constexpr std::array StatusBits = {
    StatusBit{st::SeenCenter, "Center", "the board saw the bob pass the centre coil", false, false},
    StatusBit{st::MissedCenter, "Missed", "the centre pass was not seen in time", true, false},
    StatusBit{st::HalfSwing, "HalfSwing", "the swing is in the half that the analysis uses", false, false},
    StatusBit{st::HaveSync, "Sync", "the board is synchronised with the swing", false, false},
    StatusBit{st::SeenRim_1, "Rim_1", "the board saw the bob pass the rim coil on the way out", false, false},
    StatusBit{st::MissedRim_1, "Missed_1", "a rim pass on the way out was missed", true, false},
    StatusBit{st::SeenRim_2, "Rim_2", "the board saw the bob pass the rim coil on the way back", false,
              false},
    StatusBit{st::MissedRim_2, "Missed_2", "a rim pass on the way back was missed", true, false},
    StatusBit{st::UseMaximalDriveWidth, "Max Drv", "the board gives the maximum drive pulse", false, false},
    StatusBit{st::UseMinimalDriveWidth, "Min Drv", "the board gives the minimum drive pulse", false, false},
    StatusBit{st::DidResetMyself, "Self Reset", "the board restarted by itself (power dip, watchdog)", true,
              true},
    StatusBit{st::DidResyncMyself, "Self Resync",
              "the board re-synchronised by itself after it waited too long for a centre pass", true, true},
    StatusBit{st::GeneralError, "Error", "the board reports a general error", true, true},
};

namespace detail {
constexpr size_t FormatWidth(const char* f) {
    size_t w = 0;
    for (const char* p = f + 1; *p >= '0' && *p <= '9'; ++p)
        w = w * 10 + static_cast<size_t>(*p - '0');
    return w;
}
constexpr bool ScalesWhole() {
    for (const ColumnInfo& c : Columns)
        if (c.Type == Kind::Integer && (c.Scale < 1 || c.Scale != static_cast<double>(c.Multiple())))
            return false;
    return true;
}
constexpr bool RangesFit() {
    for (const ColumnInfo& c : Columns) {
        const size_t w = FormatWidth(c.Format);
        int64_t widest = 1;
        for (size_t i = 0; i < w; ++i)
            widest *= 10;
        if (!(c.Min <= c.Max) || c.Max >= widest)
            return false;
    }
    return true;
}
} // namespace detail

static_assert(ColumnCount <= 32, "the report keeps one no-value bit per column");
static_assert(detail::ScalesWhole(), "an integer column's scale is a whole multiple");
static_assert(detail::RangesFit(), "the greatest value of a column fits the width of its format");

// A data record's text after the stamp starts here; the header line starts with HeaderStart.
inline constexpr std::string_view RecordStart = " ,";
inline constexpr std::string_view HeaderStart = "**,";

namespace detail {
constexpr size_t HeaderSize() {
    size_t n = HeaderStart.size();
    for (const ColumnInfo& c : Columns)
        n += static_cast<size_t>(c.HeaderBlanks) + c.Name.size() + 1;
    return n;
}
inline constexpr std::array<char, HeaderSize()> HeaderChars = [] {
    std::array<char, HeaderSize()> a{};
    size_t n = 0;
    for (const char ch : HeaderStart)
        a[n++] = ch;
    for (const ColumnInfo& c : Columns) {
        for (int i = 0; i < c.HeaderBlanks; ++i)
            a[n++] = ' ';
        for (const char ch : c.Name)
            a[n++] = ch;
        a[n++] = ',';
    }
    return a;
}();
} // namespace detail

// The column header line written at the start of every data log.
inline constexpr std::string_view HeaderLine{detail::HeaderChars.data(), detail::HeaderChars.size()};
static_assert(HeaderLine.size() == detail::HeaderSize() && HeaderLine.ends_with(','));

// Appended to the first record after an automatic compass picture.
inline constexpr std::string_view ScreenShotMark = "ScreenShot,";

} // namespace record
