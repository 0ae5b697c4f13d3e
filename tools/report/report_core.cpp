#include "report_core.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <tuple>

namespace report {

namespace fs = std::filesystem;

const std::array<std::string_view, ColumnCount> ColumnNames = {
    "Stat",  "TPCenter", "TDiff", "APC",   "TPRim1", "APR1",  "TPRim2", "APR2",  "ARim", "Short",
    "Angle", "T-Top",    "AmplX", "AmplY", "AnglX",  "AnglY", "Temp",   "Hygro", "Baro"};

namespace {

constexpr size_t StampLength = 21;
constexpr int64_t MsPerDay = 86'400'000;
constexpr std::string_view ScreenShotMark = "ScreenShot,";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Two decimal digits at pos, or -1.
int TwoDigits(std::string_view s, size_t pos) {
    if (!IsDigit(s[pos]) || !IsDigit(s[pos + 1]))
        return -1;
    return (s[pos] - '0') * 10 + (s[pos + 1] - '0');
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == y;
           });
}

bool IsNonFiniteText(std::string_view s) {
    if (!s.empty() && (s.front() == '-' || s.front() == '+'))
        s.remove_prefix(1);
    return EqualsNoCase(s, "nan") || EqualsNoCase(s, "inf") || EqualsNoCase(s, "infinity");
}

LineResult Malformed(std::string reason) {
    LineResult r;
    r.Kind = LineKind::Malformed;
    r.Reason = std::move(reason);
    return r;
}

// Shown in messages without flooding the terminal.
std::string Excerpt(std::string_view s) {
    constexpr size_t Max = 40;
    if (s.size() <= Max)
        return std::string(s);
    return std::string(s.substr(0, Max)) + "...";
}

// Running sums for least-squares lines over any range of points, with x in hours since the
// first point and y relative to the first value. Long double keeps the differences of large
// prefix sums exact enough over weeks of records.
class PrefixSums {
public:
    void Add(int64_t timeMs, double degrees) {
        if (x_.empty()) {
            originMs_ = timeMs;
            originY_ = degrees;
            sums_.push_back({});
        }
        const long double x = static_cast<long double>(timeMs - originMs_) / MsPerHour;
        const long double y = static_cast<long double>(degrees) - originY_;
        Sums s = sums_.back();
        s.X += x;
        s.Y += y;
        s.XX += x * x;
        s.XY += x * y;
        s.YY += y * y;
        sums_.push_back(s);
        x_.push_back(timeMs);
    }
    size_t Size() const { return x_.size(); }
    int64_t Time(size_t i) const { return x_[i]; }

    struct Line {
        double Slope = 0;
        double StdError = 0;
        double Intercept = 0; // at hour 0 of the sums, in degrees
    };
    // Points [a, b); needs at least 3 points and a span above zero.
    std::optional<Line> Fit(size_t a, size_t b) const {
        if (b < a + 3 || x_[b - 1] <= x_[a])
            return std::nullopt;
        const Sums& lo = sums_[a];
        const Sums& hi = sums_[b];
        const long double n = static_cast<long double>(b - a);
        const long double sx = hi.X - lo.X, sy = hi.Y - lo.Y;
        const long double cxx = (hi.XX - lo.XX) - sx * sx / n;
        const long double cxy = (hi.XY - lo.XY) - sx * sy / n;
        const long double cyy = (hi.YY - lo.YY) - sy * sy / n;
        if (!(cxx > 0))
            return std::nullopt;
        const long double slope = cxy / cxx;
        const long double ssr = std::max<long double>(0, cyy - slope * cxy);
        Line line;
        line.Slope = static_cast<double>(slope);
        line.StdError = static_cast<double>(std::sqrt(ssr / (n - 2) / cxx));
        line.Intercept = static_cast<double>(originY_ + (sy - slope * sx) / n);
        return line;
    }

private:
    struct Sums {
        long double X = 0, Y = 0, XX = 0, XY = 0, YY = 0;
    };
    std::vector<Sums> sums_;
    std::vector<int64_t> x_;
    int64_t originMs_ = 0;
    long double originY_ = 0;
};

double WindowMs(double windowHours) {
    return windowHours * static_cast<double>(MsPerHour);
}

std::string FormatRate(double rate) {
    return fmt::format("{:.3f} deg/h", rate);
}

} // namespace

std::string FormatError(double error) {
    int decimals = 3;
    if (error > 0 && error < 0.01)
        decimals = std::min(9, 1 - static_cast<int>(std::floor(std::log10(error))));
    return fmt::format("{:.{}f} deg/h", error, decimals);
}

namespace {

// "from 2025-02-03 08:00:00 to 14:00:00", the date repeated only when it changes.
std::string FormatRange(int64_t fromMs, int64_t toMs) {
    const std::string from = FormatTime(fromMs);
    std::string to = FormatTime(toMs);
    if (from.substr(0, 10) == to.substr(0, 10))
        to = to.substr(11);
    return "from " + from + " to " + to;
}

bool ParseNumber(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && ptr == end && std::isfinite(value);
}

} // namespace

std::optional<int64_t> ParseStamp(std::string_view s) {
    if (s.size() != StampLength || s[2] != '-' || s[5] != '-' || s[8] != '_' || s[11] != ':' ||
        s[14] != ':' || s[17] != '~')
        return std::nullopt;
    const int yy = TwoDigits(s, 0), mo = TwoDigits(s, 3), dd = TwoDigits(s, 6);
    const int hh = TwoDigits(s, 9), mi = TwoDigits(s, 12), ss = TwoDigits(s, 15);
    if (yy < 0 || mo < 1 || mo > 12 || dd < 1 || hh < 0 || hh > 23 || mi < 0 || mi > 59 || ss < 0 || ss > 59)
        return std::nullopt;
    // Milliseconds: blanks, then at least one digit up to the end of the field.
    std::string_view msField = s.substr(18, 3);
    size_t blanks = msField.find_first_not_of(' ');
    if (blanks == std::string_view::npos)
        return std::nullopt;
    int ms = 0;
    for (char c : msField.substr(blanks)) {
        if (!IsDigit(c))
            return std::nullopt;
        ms = ms * 10 + (c - '0');
    }
    using namespace std::chrono;
    const year_month_day date{year{2000 + yy}, month{static_cast<unsigned>(mo)},
                              day{static_cast<unsigned>(dd)}};
    if (!date.ok())
        return std::nullopt;
    const int64_t days = (sys_days{date} - sys_days{year{2000} / January / 1}).count();
    return days * MsPerDay + ((hh * 60 + mi) * 60 + ss) * int64_t{1000} + ms;
}

std::string FormatTime(int64_t timeMs) {
    using namespace std::chrono;
    int64_t days = timeMs / MsPerDay;
    int64_t rest = timeMs % MsPerDay;
    if (rest < 0) {
        rest += MsPerDay;
        --days;
    }
    const year_month_day date{sys_days{year{2000} / January / 1} + std::chrono::days{days}};
    const int64_t secs = rest / 1000;
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), secs / 3600,
                       secs / 60 % 60, secs % 60);
}

std::string FormatDuration(int64_t ms) {
    const double s = static_cast<double>(ms) / 1000.0;
    if (s < 120)
        return fmt::format("{:.1f} s", s);
    if (s < 120 * 60)
        return fmt::format("{:.1f} min", s / 60);
    const double h = s / 3600;
    if (h < 48)
        return fmt::format("{:.2f} h", h);
    return fmt::format("{:.2f} h = {:.1f} d", h, h / 24);
}

LineResult ParseLine(std::string_view line) {
    line = Trim(line);
    if (line.empty())
        return {};
    if (line.size() < StampLength)
        return Malformed(fmt::format("no time stamp: \"{}\"", Excerpt(line)));
    const std::optional<int64_t> time = ParseStamp(line.substr(0, StampLength));
    if (!time)
        return Malformed(fmt::format("bad time stamp \"{}\"", line.substr(0, StampLength)));
    std::string_view text = line.substr(StampLength);
    // Banner, column header and operator marks.
    if (text.starts_with("**"))
        return {};
    if (!text.starts_with(" ,"))
        return Malformed(fmt::format("neither a data record nor a \"**\" line: \"{}\"", Excerpt(text)));
    text.remove_prefix(2);

    LineResult r;
    r.Kind = LineKind::Record;
    r.Rec.TimeMs = *time;
    if (text.ends_with(ScreenShotMark)) {
        r.Rec.ScreenShot = true;
        text.remove_suffix(ScreenShotMark.size());
    }
    // Every column ends in its own comma, so 19 columns leave a blank (or nothing) after the last.
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            fields.push_back(text.substr(start));
            break;
        }
        fields.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    const bool closed = Trim(fields.back()).empty();
    const size_t columns = closed ? fields.size() - 1 : fields.size();
    if (columns != ColumnCount || !closed)
        return Malformed(columns == ColumnCount ? std::string("last column not closed by a comma")
                                                : fmt::format("{} column{} instead of {}", columns,
                                                              columns == 1 ? "" : "s", ColumnCount));
    for (int c = 0; c < ColumnCount; ++c) {
        const std::string_view field = Trim(fields[static_cast<size_t>(c)]);
        if (field.empty())
            return Malformed(fmt::format("column {} is empty", ColumnNames[static_cast<size_t>(c)]));
        if (IsNonFiniteText(field))
            continue;
        int64_t value = 0;
        const char* end = field.data() + field.size();
        auto [ptr, ec] = std::from_chars(field.data(), end, value);
        if (ec != std::errc{} || ptr != end)
            return Malformed(fmt::format("column {} is not a whole number: \"{}\"",
                                         ColumnNames[static_cast<size_t>(c)], Excerpt(field)));
        r.Rec.Values[static_cast<size_t>(c)] = value;
    }
    return r;
}

std::string LineProblem::Text() const {
    return fmt::format("{}:{}: {}", File, Line, Reason);
}

void ReadLog(const fs::path& file, ParsedLogs& into) {
    std::error_code ec;
    if (fs::is_directory(file, ec))
        throw ReportError(fmt::format("cannot read {}: it is a folder", file.string()));
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw ReportError(fmt::format("cannot read {}: {}", file.string(), std::strerror(errno)));
    ++into.Files;
    std::string line;
    int64_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        LineResult r = ParseLine(line);
        switch (r.Kind) {
        case LineKind::Record:
            into.Records.push_back(r.Rec);
            break;
        case LineKind::Skipped:
            ++into.SkippedLines;
            break;
        case LineKind::Malformed:
            into.Problems.push_back({file.string(), number, std::move(r.Reason)});
            break;
        }
    }
    if (in.bad())
        throw ReportError(fmt::format("cannot read {}: read error after line {}", file.string(), number));
    into.Lines += number;
}

ParsedLogs ReadLogs(const std::vector<fs::path>& files) {
    ParsedLogs logs;
    for (const fs::path& f : files)
        ReadLog(f, logs);
    return logs;
}

int64_t SortAndMerge(std::vector<Record>& records) {
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return std::tie(a.TimeMs, a.Values) < std::tie(b.TimeMs, b.Values);
    });
    const size_t before = records.size();
    size_t kept = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (kept > 0 && records[kept - 1].TimeMs == records[i].TimeMs &&
            records[kept - 1].Values == records[i].Values) {
            records[kept - 1].ScreenShot = records[kept - 1].ScreenShot || records[i].ScreenShot;
            continue;
        }
        records[kept++] = records[i];
    }
    records.resize(kept);
    return static_cast<int64_t>(before - kept);
}

bool GapSummary::IsGap(int64_t intervalMs) const {
    return MedianIntervalMs > 0 && static_cast<double>(intervalMs) > 1.5 * MedianIntervalMs;
}

GapSummary FindGaps(const std::vector<Record>& records) {
    GapSummary g;
    if (records.size() < 2)
        return g;
    std::vector<int64_t> intervals;
    intervals.reserve(records.size() - 1);
    for (size_t i = 1; i < records.size(); ++i)
        intervals.push_back(records[i].TimeMs - records[i - 1].TimeMs);
    std::vector<int64_t> sorted = intervals;
    const size_t mid = sorted.size() / 2;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(mid), sorted.end());
    double median = static_cast<double>(sorted[mid]);
    if (sorted.size() % 2 == 0) {
        const int64_t below =
            *std::max_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(mid));
        median = (median + static_cast<double>(below)) / 2;
    }
    g.MedianIntervalMs = median;
    for (size_t i = 0; i < intervals.size(); ++i) {
        if (!g.IsGap(intervals[i]))
            continue;
        // Periods the interval spans, less the one that the next record closes.
        const double periods = std::nearbyint(static_cast<double>(intervals[i]) / median);
        const int64_t missing = std::max<int64_t>(1, static_cast<int64_t>(periods) - 1);
        g.Gaps.push_back({records[i].TimeMs, records[i + 1].TimeMs, missing});
        g.Missing += missing;
    }
    return g;
}

std::vector<AnglePoint> UnwrapAngles(const std::vector<Record>& records, const GapSummary& gaps,
                                     double windowHours) {
    std::vector<AnglePoint> points;
    PrefixSums sums;
    const double window = WindowMs(windowHours);
    size_t windowStart = 0;
    double prevRaw = 0;
    for (const Record& r : records) {
        const std::optional<int64_t>& angle = r.Value(Column::Angle);
        if (!angle)
            continue;
        const double raw = static_cast<double>(*angle);
        if (points.empty()) {
            points.push_back({r.TimeMs, raw});
        } else {
            const AnglePoint prev = points.back();
            const double step = raw - prevRaw;
            // Without a rate to go by, the nearest turn: a step beyond 180 degrees crossed the boundary.
            double predicted = 0;
            const int64_t dt = r.TimeMs - prev.TimeMs;
            if (gaps.IsGap(dt)) {
                while (static_cast<double>(prev.TimeMs - sums.Time(windowStart)) > window)
                    ++windowStart;
                if (auto line = sums.Fit(windowStart, sums.Size()))
                    predicted = line->Slope * static_cast<double>(dt) / MsPerHour;
            }
            const double unwrappedStep = step - 360.0 * std::nearbyint((step - predicted) / 360.0);
            points.push_back({r.TimeMs, prev.Degrees + unwrappedStep});
        }
        sums.Add(points.back().TimeMs, points.back().Degrees);
        prevRaw = raw;
    }
    return points;
}

double RateFit::At(int64_t timeMs) const {
    return Intercept + Rate * static_cast<double>(timeMs - OriginMs) / MsPerHour;
}

std::optional<RateFit> FitRate(const std::vector<AnglePoint>& points) {
    if (points.size() < 3 || points.back().TimeMs <= points.front().TimeMs)
        return std::nullopt;
    // Two passes about the means: one fit over a whole run needs no running sums.
    const int64_t origin = points.front().TimeMs;
    const double n = static_cast<double>(points.size());
    double mx = 0, my = 0;
    for (const AnglePoint& p : points) {
        mx += static_cast<double>(p.TimeMs - origin) / MsPerHour;
        my += p.Degrees;
    }
    mx /= n;
    my /= n;
    double sxx = 0, sxy = 0;
    for (const AnglePoint& p : points) {
        const double dx = static_cast<double>(p.TimeMs - origin) / MsPerHour - mx;
        sxx += dx * dx;
        sxy += dx * (p.Degrees - my);
    }
    if (!(sxx > 0))
        return std::nullopt;
    RateFit fit;
    fit.OriginMs = origin;
    fit.Rate = sxy / sxx;
    fit.Intercept = my - fit.Rate * mx;
    double ssr = 0;
    for (const AnglePoint& p : points) {
        const double e = p.Degrees - fit.At(p.TimeMs);
        ssr += e * e;
    }
    fit.StdError = std::sqrt(ssr / (n - 2) / sxx);
    fit.Count = static_cast<int64_t>(points.size());
    fit.FromMs = points.front().TimeMs;
    fit.ToMs = points.back().TimeMs;
    return fit;
}

std::vector<WindowRate> SlidingRates(const std::vector<AnglePoint>& points, double windowHours) {
    std::vector<WindowRate> windows;
    if (points.size() < 3)
        return windows;
    PrefixSums sums;
    for (const AnglePoint& p : points)
        sums.Add(p.TimeMs, p.Degrees);
    const double window = WindowMs(windowHours);
    const int64_t windowMs = static_cast<int64_t>(std::nearbyint(window));
    const int64_t last = points.back().TimeMs;
    size_t end = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const int64_t from = points[i].TimeMs;
        if (static_cast<double>(last - from) < window)
            break;
        end = std::max(end, i);
        while (end < points.size() && static_cast<double>(points[end].TimeMs - from) <= window)
            ++end;
        if (2.0 * static_cast<double>(points[end - 1].TimeMs - from) < window)
            continue;
        if (auto line = sums.Fit(i, end))
            windows.push_back(
                {from, from + windowMs, line->Slope, line->StdError, static_cast<int64_t>(end - i)});
    }
    return windows;
}

double TheoreticalRate(double latitudeDeg) {
    return -15.041 * std::sin(latitudeDeg * std::numbers::pi / 180.0);
}

std::string_view SenseText(double rate) {
    if (rate < 0)
        return "clockwise seen from above";
    if (rate > 0)
        return "counter-clockwise seen from above";
    return "no turning";
}

std::string UsageText() {
    return "Usage: pendulum-report [options] LOG...\n"
           "\n"
           "Measures the precession rate of the pendulum's swing plane from the console's data logs\n"
           "(*.log) of one run. The logs may be given in any order; records are sorted by their time\n"
           "stamps and a record given twice is counted once.\n"
           "\n"
           "Options:\n"
           "  --window HOURS   length of the sliding windows for the local rate (default 6);\n"
           "                   windows whose records cover less than half of it are left out\n"
           "  --latitude DEG   latitude of the pendulum (north positive) for the theoretical rate\n"
           "                   -15.041 * sin(latitude) deg/h and the ratio measured/theoretical\n"
           "  --settle MINUTES records left out of the fits at the start of the run and after a\n"
           "                   gap of more than 10 minutes, while the console's averages settle\n"
           "                   (default 5)\n"
           "  --png FILE       picture of the run's charts (default report.png)\n"
           "  -h, --help       this text\n"
           "\n"
           "Angles count counter-clockwise from east, so a negative rate is a clockwise turn seen\n"
           "from above. A gap of more than 1.5 median record intervals counts as missing records.\n"
           "Malformed lines are reported on stderr as FILE:LINE and skipped.\n"
           "\n"
           "Exit status: 0 on success, 2 on bad options, an unreadable file or too few records.\n";
}

Options ParseArguments(const std::vector<std::string>& args) {
    Options o;
    bool filesOnly = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (filesOnly || a.empty() || a[0] != '-' || a == "-") {
            o.Files.emplace_back(a);
            continue;
        }
        if (a == "--") {
            filesOnly = true;
            continue;
        }
        if (a == "-h" || a == "--help") {
            o.Help = true;
            return o;
        }
        std::string name = a;
        std::optional<std::string> value;
        if (const size_t eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        if (name != "--window" && name != "--latitude" && name != "--png" && name != "--settle")
            throw ReportError(fmt::format("unknown option {}", name));
        if (!value) {
            if (i + 1 >= args.size())
                throw ReportError(fmt::format("option {} needs a value", name));
            value = args[++i];
        }
        if (name == "--png") {
            if (value->empty())
                throw ReportError("option --png needs a file name");
            o.Png = *value;
            continue;
        }
        double number = 0;
        if (!ParseNumber(*value, number))
            throw ReportError(fmt::format("option {}: \"{}\" is not a number", name, *value));
        if (name == "--window") {
            // An upper bound keeps the window in milliseconds well inside 64 bits.
            if (!(number > 0) || number > 1e6)
                throw ReportError(
                    fmt::format("option --window: {} hours is not above 0 and up to 1000000", *value));
            o.WindowHours = number;
        } else if (name == "--settle") {
            if (!(number >= 0) || number > 1e6)
                throw ReportError(
                    fmt::format("option --settle: {} minutes is not from 0 to 1000000", *value));
            o.SettleMinutes = number;
        } else {
            if (number < -90 || number > 90)
                throw ReportError(fmt::format("option --latitude: {} is not between -90 and 90", *value));
            o.LatitudeDeg = number;
        }
    }
    if (o.Files.empty())
        throw ReportError("no log file given");
    return o;
}

std::vector<AnglePoint> SettledPoints(const std::vector<AnglePoint>& points, double settleMinutes) {
    const auto settle = static_cast<int64_t>(settleMinutes * 60000.0);
    constexpr int64_t restartGap = 10 * 60000;
    std::vector<AnglePoint> kept;
    int64_t settledFrom = points.empty() ? 0 : points.front().TimeMs + settle;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0 && points[i].TimeMs - points[i - 1].TimeMs > restartGap)
            settledFrom = points[i].TimeMs + settle;
        if (points[i].TimeMs >= settledFrom)
            kept.push_back(points[i]);
    }
    return kept.size() >= 3 ? kept : points;
}

Report AnalyseRun(ParsedLogs logs, double windowHours, std::optional<double> latitudeDeg,
                  double settleMinutes) {
    Report r;
    r.WindowHours = windowHours;
    r.SettleMinutes = settleMinutes;
    r.LatitudeDeg = latitudeDeg;
    r.Files = logs.Files;
    r.Lines = logs.Lines;
    r.SkippedLines = logs.SkippedLines;
    r.Problems = std::move(logs.Problems);
    r.Records = std::move(logs.Records);
    r.Duplicates = SortAndMerge(r.Records);
    if (r.Records.size() < 3)
        throw ReportError(fmt::format("too few records to fit: {} data record{} (at least 3 needed)",
                                      r.Records.size(), r.Records.size() == 1 ? "" : "s"));
    r.Gaps = FindGaps(r.Records);
    r.Angles = UnwrapAngles(r.Records, r.Gaps, windowHours);
    if (r.Angles.size() < 3)
        throw ReportError(
            fmt::format("too few records to fit: {} of {} records have an angle (at least 3 needed)",
                        r.Angles.size(), r.Records.size()));
    const std::vector<AnglePoint> settled = SettledPoints(r.Angles, settleMinutes);
    const std::optional<RateFit> fit = FitRate(settled);
    if (!fit)
        throw ReportError(fmt::format("too few records to fit: the records span no time (all at {})",
                                      FormatTime(r.Angles.front().TimeMs)));
    r.Fit = *fit;
    r.FittedPoints = static_cast<int64_t>(settled.size());
    r.Windows = SlidingRates(settled, windowHours);
    if (latitudeDeg) {
        r.Theory = TheoreticalRate(*latitudeDeg);
        if (*r.Theory != 0)
            r.Ratio = r.Fit.Rate / *r.Theory;
    }
    return r;
}

std::string FormatSummary(const Report& r) {
    std::string s;
    auto row = [&s](std::string_view label, const std::string& text) {
        s += fmt::format("{:<17}{}\n", label, text);
    };
    row("Span", fmt::format("{} to {} ({})", FormatTime(r.FromMs()), FormatTime(r.ToMs()),
                            FormatDuration(r.ToMs() - r.FromMs())));
    std::string records =
        fmt::format("{} from {} file{}", r.Records.size(), r.Files, r.Files == 1 ? "" : "s");
    if (r.Duplicates > 0)
        records += fmt::format(", {} duplicate{} dropped", r.Duplicates, r.Duplicates == 1 ? "" : "s");
    if (!r.Problems.empty())
        records += fmt::format(", {} malformed line{}", r.Problems.size(), r.Problems.size() == 1 ? "" : "s");
    if (r.Angles.size() != r.Records.size())
        records += fmt::format(", {} with an angle", r.Angles.size());
    row("Records", records);
    std::string missing =
        fmt::format("{} record{} in {} gap{} (record interval {})", r.Gaps.Missing,
                    r.Gaps.Missing == 1 ? "" : "s", r.Gaps.Gaps.size(), r.Gaps.Gaps.size() == 1 ? "" : "s",
                    FormatDuration(static_cast<int64_t>(std::nearbyint(r.Gaps.MedianIntervalMs))));
    row("Missing periods", missing);
    if (!r.Gaps.Gaps.empty()) {
        const Gap& g =
            *std::max_element(r.Gaps.Gaps.begin(), r.Gaps.Gaps.end(), [](const Gap& a, const Gap& b) {
                return a.ToMs - a.FromMs < b.ToMs - b.FromMs;
            });
        row("Longest gap",
            fmt::format("{} {}", FormatDuration(g.ToMs - g.FromMs), FormatRange(g.FromMs, g.ToMs)));
    }
    row("Fitted", fmt::format("{} of {} angles (settling: {:g} min after the start and after long gaps)",
                              r.FittedPoints, r.Angles.size(), r.SettleMinutes));
    row("Rate", FormatRate(r.Fit.Rate));
    row("Error", fmt::format("{} (standard error of the fit)", FormatError(r.Fit.StdError)));
    if (r.Theory)
        row("Theory", fmt::format("{} at latitude {:.4f} deg", FormatRate(*r.Theory), *r.LatitudeDeg));
    else
        row("Theory", "n/a (no --latitude given)");
    if (r.Ratio)
        row("Ratio", fmt::format("{:.4f}", *r.Ratio));
    else
        row("Ratio", r.Theory ? "n/a (no turning at the equator)" : "n/a");
    row("Sense", std::string(SenseText(r.Fit.Rate)));
    if (r.Windows.empty()) {
        row("Window rates", fmt::format("n/a (no {:g} h window in this run)", r.WindowHours));
    } else {
        auto [lo, hi] =
            std::minmax_element(r.Windows.begin(), r.Windows.end(),
                                [](const WindowRate& a, const WindowRate& b) { return a.Rate < b.Rate; });
        row("Window rates", fmt::format("{} windows of {:g} h", r.Windows.size(), r.WindowHours));
        row("Window min", fmt::format("{} (error {}) {}", FormatRate(lo->Rate), FormatError(lo->StdError),
                                      FormatRange(lo->FromMs, lo->ToMs)));
        row("Window max", fmt::format("{} (error {}) {}", FormatRate(hi->Rate), FormatError(hi->StdError),
                                      FormatRange(hi->FromMs, hi->ToMs)));
    }
    return s;
}

} // namespace report
