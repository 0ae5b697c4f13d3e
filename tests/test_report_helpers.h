#pragma once
// The report tests' own writer of console records and logs, independent of the record table, and the
// shortcuts the stage tests share.
#include "report_analysis.h"
#include "support/test_support.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace reporttest {

namespace fs = std::filesystem;
using namespace report;
using namespace run;

constexpr int64_t Hour = MsPerHour;
constexpr int64_t Minute = 60'000;

// Milliseconds since 2000-01-01 of a wall-clock time.
inline int64_t At(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
    using namespace std::chrono;
    const auto days = (sys_days{year{y} / mo / d} - sys_days{year{2000} / January / 1}).count();
    return days * 24 * Hour + h * Hour + mi * Minute + s * 1000 + ms;
}

// The console's stamp: yy-mm-dd_hh:mm:ss~mmm, milliseconds blank-padded.
inline std::string Stamp(int64_t t) {
    using namespace std::chrono;
    const year_month_day date{sys_days{year{2000} / January / 1} + days{t / (24 * Hour)}};
    const int64_t rest = t % (24 * Hour);
    return fmt::sprintf("%02d-%02u-%02u_%02d:%02d:%02d~%3d", static_cast<int>(date.year()) % 100,
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), rest / Hour,
                        rest / Minute % 60, rest / 1000 % 60, rest % 1000);
}

struct Values {
    int64_t Short = 3;
    int64_t Angle = 57;
    int64_t ARim = 1230;
    int64_t Temp = 215;
    std::optional<double> Minor{};  // mm, of the ellipse the harmonics describe; else Short
    std::optional<double> Turned{}; // deg, the swing's true direction for the harmonics; else Angle
};

// The harmonic columns AmplX, AmplY, AnglX, AnglY of a swing on an ellipse with semi-axes a and b (mm)
// whose major axis points at angleDeg, as the console logs them: half amplitudes in positions of
// 500 mm times 10000, phases in whole degrees of x = A cos(u - phase).
inline std::array<int64_t, 4> Harmonics(double a, double b, double angleDeg) {
    const double c = std::cos(angleDeg * std::numbers::pi / 180),
                 s = std::sin(angleDeg * std::numbers::pi / 180);
    const double xc = a * c, xs = -b * s, yc = a * s, ys = b * c;
    auto degrees = [](double y, double x) { return std::lround(std::atan2(y, x) * 180 / std::numbers::pi); };
    return {std::lround(std::hypot(xc, xs) * 10), std::lround(std::hypot(yc, ys) * 10), degrees(xs, xc),
            degrees(ys, yc)};
}

inline Values Swing(int64_t shortMm, int64_t aRim = 1230) {
    Values v;
    v.Short = shortMm;
    v.ARim = aRim;
    return v;
}

// A data record exactly as the console writes it.
inline std::string RecordLine(int64_t t, const Values& v, bool screenShot = false) {
    const auto h = Harmonics(static_cast<double>(v.ARim) / 10, v.Minor.value_or(static_cast<double>(v.Short)),
                             v.Turned.value_or(static_cast<double>(v.Angle)));
    return Stamp(t) +
           fmt::sprintf(
               " ,%6d, %8d, %8d, %4d, %8d, %4d, %8d, %4d, %6d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, "
               "%5d, %5d, ",
               13, 41234, 4487, 187, 40112, 96, 42371, 94, v.ARim, v.Short, v.Angle, 21, h[0], h[1], h[2],
               h[3], v.Temp, 48, 10132) +
           (screenShot ? "ScreenShot," : "");
}

inline const std::string Header =
    "**, Stat,   TPCenter,   TDiff, APC,    TPRim1, APR1,  TPRim2,  APR2,  ARim,  Short, "
    "Angle, T-Top, AmplX, AmplY, AnglX, AnglY, Temp, Hygro,  Baro,";

// Angle in whole degrees within -180..180, as the console logs it.
inline int64_t LoggedAngle(double degrees) {
    const double wrapped = degrees - 360.0 * std::floor((degrees + 180.0) / 360.0);
    return static_cast<int64_t>(std::nearbyint(wrapped));
}

// Records of a steadily turning swing plane, one per interval, skipping the indices in `skip`; a
// flat swing (minor axis 0) unless told otherwise.
inline std::vector<std::string> TurningRecords(int64_t from, int64_t count, int64_t intervalMs,
                                               double startDeg, double rate,
                                               const std::set<int64_t>& skip = {}, Values v = Swing(0)) {
    std::vector<std::string> lines;
    for (int64_t i = 0; i < count; ++i) {
        if (skip.count(i))
            continue;
        const int64_t t = from + i * intervalMs;
        v.Turned = startDeg + rate * static_cast<double>(i * intervalMs) / Hour;
        v.Angle = LoggedAngle(*v.Turned);
        lines.push_back(RecordLine(t, v));
    }
    return lines;
}

inline void WriteLines(const fs::path& file, const std::vector<std::string>& lines) {
    std::ofstream out(file, std::ios::binary);
    for (const std::string& l : lines)
        out << l << "\n";
}

// A set's opening lines, as every data log begins.
inline std::vector<std::string> Opening(int64_t t) {
    return {Stamp(t) + "** v 2024-08-08", Stamp(t) + Header};
}

inline std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline AnalysisOptions Opts(double window = 6.0, std::optional<double> lat = {},
                            std::optional<double> length = {}) {
    AnalysisOptions o;
    o.WindowHours = window;
    o.LatitudeDeg = lat;
    o.LengthM = length;
    return o;
}

inline RunReport Analyse(const std::vector<fs::path>& files, double window = 6.0,
                         std::optional<double> lat = {}, std::optional<double> length = {}) {
    ParsedLogs logs = run::ReadLogs(files);
    return AnalyseRun(logs, Opts(window, lat, length));
}

// A run measured with its series: sorted, merged and unwrapped.
struct Analysed {
    RunReport R;
    SeriesView Series;
};
inline Analysed AnalyseKeep(const std::vector<fs::path>& files, double window = 6.0,
                            std::optional<double> lat = {}) {
    const ParsedLogs logs = run::ReadLogs(files);
    RunMeasure m(Opts(window, lat));
    for (const Sample& s : logs.Samples)
        m.Add(s);
    Analysed a{m.Result(), m.Samples().Snapshot()};
    CountsInto(logs, a.R);
    return a;
}

inline const int64_t Start = At(2025, 2, 3, 7, 4, 9, 46);

// The record with one column's text replaced, the field width kept.
inline std::string WithColumn(Column c, const std::string& text, std::string l = RecordLine(Start, {})) {
    size_t at = Stamp(Start).size() + 2; // after " ,"
    for (int i = 0; i < static_cast<int>(c); ++i)
        at = l.find(',', at) + 1;
    const size_t end = l.find(',', at);
    return l.replace(at, end - at, fmt::format(" {}", text));
}

// Appends text the way the console does: open for appending, write, close.
inline void Append(const fs::path& file, const std::string& text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// The console's set name for a time: YY-MM-DD_HHMM.
inline std::string SetName(int64_t t) {
    const std::string st = Stamp(t); // yy-mm-dd_hh:mm:ss~mmm
    return st.substr(0, 8) + "_" + st.substr(9, 2) + st.substr(12, 2);
}

// Three days of a run in sets as the console writes them, one from the start and one from each
// midnight, a record every 9 s turning at -11.852 deg/h; with strays, three records stamped 2099 in
// the second set. Returns the sets' files in dir.
inline std::vector<fs::path> WriteDailySets(const fs::path& dir, bool strays) {
    constexpr int64_t Interval = 9000, Count = 3 * 24 * Hour / Interval;
    const std::vector<std::string> records = TurningRecords(Start, Count, Interval, 20, -11.852);
    std::vector<fs::path> files;
    std::vector<std::string> lines;
    for (int64_t i = 0; i < Count; ++i) {
        const int64_t t = Start + i * Interval;
        if (i == 0 || t / (24 * Hour) != (t - Interval) / (24 * Hour)) {
            if (!files.empty())
                WriteLines(files.back(), lines);
            files.push_back(dir / (SetName(t) + ".log"));
            lines = Opening(t);
        }
        lines.push_back(records[static_cast<size_t>(i)]);
        if (strays && i == Count / 2)
            for (int64_t k = 0; k < 3; ++k)
                lines.push_back(RecordLine(At(2099, 6, 1, 12, 0, 0) + k * Interval, {}));
    }
    WriteLines(files.back(), lines);
    return files;
}

inline std::string Text(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

// Cross-check, computed here independently of physics.h: the swing plane turns once per sidereal day
// (23 h 56 min 4.0905 s) times the sine of the latitude, clockwise in the north.
inline double CrossCheckFoucaultRate(double latitudeDeg) {
    const double siderealHours = 23 + 56 / 60.0 + 4.0905 / 3600;
    return -360.0 / siderealHours * std::sin(latitudeDeg * std::numbers::pi / 180);
}

} // namespace reporttest
