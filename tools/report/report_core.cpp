/*
 * Turns the console's log text into a precession rate and the words that report it. ReadLog cuts a
 * file into lines for a FileParser, which checks each one and holds a record back until its stamp
 * can be compared with its neighbours. AnalyseRun then sorts and merges the samples in place
 * before it looks for gaps, unwraps the angles and marks the settled records, since those steps
 * walk the records in time order. The line fits, the sliding windows and the chart's buckets read
 * that same vector, and the formatting functions print the resulting report.
 */
#include "report_core.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <numbers>
#include <numeric>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace report {

namespace fs = std::filesystem;

namespace {

// Eighteen characters from the year to the tilde, then three for the milliseconds.
constexpr size_t StampLength = 21;
constexpr std::string_view ScreenShotMark = "ScreenShot,";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Two decimal digits at pos, or -1.
int TwoDigits(std::string_view s, size_t pos) {
    // The characters are read without a length check, so the caller has to make sure that pos + 1
    // lies inside the text.
    if (!IsDigit(s[pos]) || !IsDigit(s[pos + 1]))
        return -1;
    return (s[pos] - '0') * 10 + (s[pos + 1] - '0');
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // A carriage return is taken off the end only, where lines closed by CR LF leave one.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Only a is folded to lower case, so b has to be given in lower case.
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

std::string FormatRate(double rate) {
    return fmt::format("{:.3f} deg/h", rate);
}

std::string_view Plural(int64_t n) {
    return n == 1 ? "" : "s";
}

// "from 2025-02-03 08:00:00 to 14:00:00", the date repeated only when it changes.
std::string FormatRange(int64_t fromMs, int64_t toMs) {
    // FormatTime writes ten characters of date and a blank, so the time of day begins at 11.
    const std::string from = FormatTime(fromMs);
    std::string to = FormatTime(toMs);
    if (from.substr(0, 10) == to.substr(0, 10))
        to = to.substr(11);
    return "from " + from + " to " + to;
}

// The whole text has to be used up, so "6h" fails. from_chars also reads "inf" and "nan", which
// the last test turns away.
bool ParseNumber(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && ptr == end && std::isfinite(value);
}

// Exactly one day apart does not count as far.
bool Far(int64_t a, int64_t b) {
    return (a > b ? a - b : b - a) > MsPerDay;
}

// Running least-squares sums that points enter and leave, x in hours since an origin.
struct SlidingSums {
    // Has to be set before the first Add and then left alone. Hours counted from a nearby origin
    // keep the squares small, so the differences taken in Cxx and Slope keep their digits.
    int64_t Origin = 0;
    long double N = 0, X = 0, XX = 0, Y = 0, XY = 0, YY = 0, Z = 0, XZ = 0, W = 0;
    long double Hours(int64_t t) const { return static_cast<long double>(t - Origin) / MsPerHour; }
    // y: the angle; z: a second series fitted alongside; w: a value averaged over the points.
    void Add(int64_t t, long double y, long double z = 0, long double w = 0, long double sign = 1) {
        const long double x = Hours(t);
        // A sign of -1 takes a point out again, which works only if Remove is given the same
        // values that Add was.
        N += sign;
        X += sign * x;
        XX += sign * x * x;
        Y += sign * y;
        XY += sign * x * y;
        YY += sign * y * y;
        Z += sign * z;
        XZ += sign * x * z;
        W += sign * w;
    }
    void Remove(int64_t t, long double y, long double z = 0, long double w = 0) { Add(t, y, z, w, -1); }
    // Spread of the times about their mean; it is 0 when all points share one stamp, and the
    // slopes test for that.
    long double Cxx() const { return XX - X * X / N; }
    // Points (0, 0), (1, 2) and (2, 4) give N = 3, X = 3, XX = 5, Y = 6 and XY = 10, so the slope
    // is (10 - 6) / (5 - 3) = 2.
    std::optional<double> Slope() const {
        if (N < 3 || !(Cxx() > 0))
            return std::nullopt;
        return static_cast<double>((XY - X * Y / N) / Cxx());
    }
    std::optional<double> SlopeZ() const {
        if (N < 3 || !(Cxx() > 0))
            return std::nullopt;
        return static_cast<double>((XZ - X * Z / N) / Cxx());
    }
    // Treats the residuals as independent. It divides by N - 2 and by Cxx, so it may be called
    // only after Slope has returned a value. Rounding can push a perfect fit's residual sum just
    // below zero, hence the floor.
    double NaiveError() const {
        const long double cxy = XY - X * Y / N, cyy = YY - Y * Y / N;
        const long double ssr = std::max<long double>(0, cyy - cxy / Cxx() * cxy);
        return static_cast<double>(std::sqrt(ssr / (N - 2) / Cxx()));
    }
};

// A record's minor axis: from its harmonics, else (older or damaged records) the logged Short.
std::optional<double> MinorOf(const Sample& x) {
    if (x.Has(Sample::HasMinor))
        return x.MinorMm();
    if (x.Has(Sample::HasShort))
        return x.Short;
    return std::nullopt;
}

// The Airy rate at each sample and its integral over time, walking the sorted samples in order.
// The minor axis is the mean of the latest records' values that lie near their median: whole degrees
// of phase put single records up to a/115 off, evenly about the true axis, while a period cut short
// (a gap, a restart) gives one far off; the true axis changes over hours. A record without a minor
// axis keeps the one before it.
class AiryWalker {
public:
    // An odd number, so a full set has a single middle value as its median.
    static constexpr size_t Latest = 61;

    // Looks ahead for the first minor axis, so that the samples before it have a value too; if
    // there is none, minor_ stays 0 and so does the Airy rate. The samples are held by reference
    // and must neither move nor change while the walker is in use.
    AiryWalker(const std::vector<Sample>& s, double lengthM, double periodS)
        : s_(s), length_(lengthM), period_(periodS) {
        for (const Sample& x : s)
            if (const auto b = MinorOf(x)) {
                Push(*b);
                minor_ = *b;
                break;
            }
        if (!s.empty())
            rate_ = RateAt(0);
    }
    // Moves to sample i (never backwards).
    void To(size_t i) {
        // Steps through each sample on the way, including those the caller skips, so the turning
        // during unfitted records is counted as well. Each step adds a trapezoid: rates of 0.2 and
        // 0.4 deg/h half an hour apart add 0.3 * 0.5 = 0.15 degrees.
        while (index_ < i) {
            ++index_;
            const double next = RateAt(index_);
            const double dtHours = static_cast<double>(s_[index_].TimeMs - s_[index_ - 1].TimeMs) / MsPerHour;
            turned_ += (rate_ + next) / 2 * dtHours;
            rate_ = next;
        }
    }
    double Rate() const { return rate_; }     // deg/h at the current sample
    double Turned() const { return turned_; } // deg since the first sample
    double Minor() const { return minor_; }   // mm at the current sample

private:
    // The latest values in arrival order and, the same, in sorted order: one insertion per record
    // instead of a sort.
    void Push(double b) {
        double* const first = sorted_.data();
        // When the ring is full, next_ points at the oldest value. That same number is also in the
        // sorted copy, so the binary search finds it exactly, and the gap is closed before the new
        // value goes in.
        if (count_ == Latest) {
            const double old = ring_[next_];
            double* const at = std::lower_bound(first, first + count_, old);
            std::copy(at + 1, first + count_, at);
            --count_;
            sum_ -= old;
        }
        ring_[next_] = b;
        next_ = (next_ + 1) % Latest;
        // Opens a gap at the place where b belongs. One element has been removed from a full set
        // by now, so the shift by one stays inside the array.
        double* const at = std::upper_bound(first, first + count_, b);
        std::copy_backward(at, first + count_, first + count_ + 1);
        *at = b;
        ++count_;
        sum_ += b;
        if (next_ == 0) // afresh once round, so that rounding cannot pile up over a long run
            sum_ = std::accumulate(first, first + count_, 0.0);
    }
    double RateAt(size_t i) {
        const Sample& x = s_[i];
        const auto b = MinorOf(x);
        // Sample 0 is left out because the constructor has already pushed the first minor axis.
        if (i > 0 && b) {
            Push(*b);
            const double* const first = sorted_.data();
            // A whole degree of phase moves b by up to a/115: the band keeps every step of that rounding.
            const double median = sorted_[count_ / 2], band = std::max(1.0, x.ARim / 25.0);
            // With an amplitude of 250 mm the band is 10 mm, so against a median of 5 mm a value
            // of 40 is left out. The median itself lies inside the band, so hi - lo is at least 1
            // and the mean below is defined.
            const double* const lo = std::lower_bound(first, first + count_, median - band);
            const double* const hi = std::upper_bound(lo, first + count_, median + band);
            // Most records leave nothing outside the band: the sum of all less the two (empty) tails.
            const double inside =
                sum_ - std::accumulate(first, lo, 0.0) - std::accumulate(hi, first + count_, 0.0);
            minor_ = inside / static_cast<double>(hi - lo);
        }
        // The amplitude is this record's own even when the minor axis is carried over from an
        // earlier one.
        return AiryRate(x.ARim, minor_, length_, period_);
    }
    const std::vector<Sample>& s_;
    double length_, period_;
    size_t index_ = 0;
    double minor_ = 0, rate_ = 0, turned_ = 0;
    std::array<double, Latest> ring_{}, sorted_{};
    size_t count_ = 0, next_ = 0;
    double sum_ = 0;
};

// MarkSettled sets the Settled flag, so this is meaningful only after it has run.
bool Fitted(const Sample& s) {
    return s.Has(Sample::HasAngle) && s.Has(Sample::Settled);
}

} // namespace

// Small errors keep two significant digits: 0.0042 has a logarithm of about -2.4, rounded down to
// -3, and so gets 1 + 3 = 4 decimals. Zero skips the logarithm and is shown with three.
std::string FormatError(double error) {
    int decimals = 3;
    if (error > 0 && error < 0.01)
        decimals = std::min(9, 1 - static_cast<int>(std::floor(std::log10(error))));
    return fmt::format("{:.{}f} deg/h", error, decimals);
}

// Reads stamps such as "25-02-03_08:00:00~ 50" as milliseconds since the start of 2000. The length
// is tested first, so the fixed positions read afterwards all lie inside the text.
std::optional<int64_t> ParseStamp(std::string_view s) {
    if (s.size() != StampLength || s[2] != '-' || s[5] != '-' || s[8] != '_' || s[11] != ':' ||
        s[14] != ':' || s[17] != '~')
        return std::nullopt;
    const int yy = TwoDigits(s, 0), mo = TwoDigits(s, 3), dd = TwoDigits(s, 6);
    const int hh = TwoDigits(s, 9), mi = TwoDigits(s, 12), ss = TwoDigits(s, 15);
    // TwoDigits gives -1 for anything but digits, which the lower bounds catch. The day has no
    // upper bound here, because that depends on the month and is left to the calendar check.
    if (yy < 0 || mo < 1 || mo > 12 || dd < 1 || hh < 0 || hh > 23 || mi < 0 || mi > 59 || ss < 0 || ss > 59)
        return std::nullopt;
    // Milliseconds: blanks, then at least one digit up to the end of the field.
    std::string_view msField = s.substr(18, 3);
    // "  5" means 5 ms, but "5  " is refused, because after the first digit only digits may
    // follow.
    size_t blanks = msField.find_first_not_of(' ');
    if (blanks == std::string_view::npos)
        return std::nullopt;
    int ms = 0;
    for (char c : msField.substr(blanks)) {
        if (!IsDigit(c))
            return std::nullopt;
        ms = ms * 10 + (c - '0');
    }
    // The date part repeats on every line of a day.
    thread_local char cachedDate[8] = {};
    // A value of -1 marks the cache as empty. Only dates that passed the calendar check are
    // stored, so a hit needs no second check, and each thread keeps its own copy.
    thread_local int64_t cachedDays = -1;
    int64_t days = 0;
    if (cachedDays >= 0 && std::memcmp(cachedDate, s.data(), 8) == 0) {
        days = cachedDays;
    } else {
        using namespace std::chrono;
        const year_month_day date{year{2000 + yy}, month{static_cast<unsigned>(mo)},
                                  day{static_cast<unsigned>(dd)}};
        // Turns away days the month does not have, such as 31 April.
        if (!date.ok())
            return std::nullopt;
        days = (sys_days{date} - sys_days{year{2000} / January / 1}).count();
        std::memcpy(cachedDate, s.data(), 8);
        cachedDays = days;
    }
    return days * MsPerDay + ((hh * 60 + mi) * 60 + ss) * int64_t{1000} + ms;
}

std::string FormatTime(int64_t timeMs) {
    using namespace std::chrono;
    int64_t days = timeMs / MsPerDay;
    int64_t rest = timeMs % MsPerDay;
    // Division rounds towards zero, so times before 2000 need a step back: -1 ms gives day 0 and
    // rest -1, which becomes day -1 and 86,399,999 ms, that is 1999-12-31 23:59:59.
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

// The unit changes at 120 s, 120 min and 48 h, so 90 minutes read as "90.0 min" and 60 hours as
// "60.00 h = 2.5 d".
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

// The limit counts bytes of the input, so the result can be longer: an escaped byte takes up to
// four characters. Backslashes are doubled, so an escape cannot be mistaken for text that was in
// the line.
std::string Printable(std::string_view text, size_t maxChars) {
    std::string out;
    size_t shown = 0;
    for (const char ch : text) {
        if (shown >= maxChars) {
            out += "...";
            break;
        }
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c >= 0x7f)
            out += fmt::format("\\x{:02x}", c);
        else
            out += ch;
        ++shown;
    }
    return out;
}

namespace {

// The columns of a record as the console writes them: integers with blanks, each closed by a comma.
// Anything else (non-finite words, errors) is left to the general parser, which also explains.
bool ParseColumnsFast(std::string_view text, Record& rec) {
    // A return of false does not mean the line is bad, only that ParseLine has to go over it
    // again. Columns already stored by then are whole numbers within their ranges, and the general
    // parser stores the same values.
    const char* p = text.data();
    const char* const end = p + text.size();
    for (size_t c = 0; c < ColumnCount; ++c) {
        while (p < end && *p == ' ')
            ++p;
        bool negative = false;
        if (p < end && *p == '-') {
            negative = true;
            ++p;
        }
        const char* digits = p;
        int64_t v = 0;
        // At most 18 digits are taken, which fit into 64 bits. A longer number stops at its next
        // digit, and the test below then hands the line on.
        while (p < end && IsDigit(*p) && p - digits < 18)
            v = v * 10 + (*p++ - '0');
        if (p == digits || p == end || (*p != ' ' && *p != ','))
            return false;
        while (p < end && *p == ' ')
            ++p;
        if (p == end || *p != ',')
            return false;
        ++p;
        v = negative ? -v : v;
        const ColumnRange& range = Columns[c];
        // Values out of range are also left to the general parser, because it words the reason.
        if (v < range.Min || v > range.Max || v % range.Multiple != 0)
            return false;
        rec.Values[c] = v;
    }
    // After the last comma: nothing, or blanks only.
    for (; p < end; ++p)
        if (*p != ' ')
            return false;
    return true;
}

} // namespace

LineResult ParseLine(std::string_view line) {
    line = Trim(line);
    if (line.empty())
        return {};
    if (line.size() < StampLength)
        return Malformed("no time stamp");
    // The stamp is checked before the kind of line, so a "**" line with a broken stamp counts as
    // malformed too.
    const std::optional<int64_t> time = ParseStamp(line.substr(0, StampLength));
    if (!time)
        return Malformed("bad time stamp");
    std::string_view text = line.substr(StampLength);
    // Banner, column header and operator marks.
    if (text.starts_with("**"))
        return {};
    if (!text.starts_with(" ,"))
        return Malformed("neither a data record nor a \"**\" line");
    text.remove_prefix(2);

    LineResult r;
    r.Kind = LineKind::Record;
    r.Rec.TimeMs = *time;
    // The mark stands behind the last column's comma. It is cut off first, so both parsers see the
    // same line end with or without it.
    if (text.ends_with(ScreenShotMark)) {
        r.Rec.ScreenShot = true;
        text.remove_suffix(ScreenShotMark.size());
    }
    if (ParseColumnsFast(text, r.Rec))
        return r;
    // Every column ends in its own comma, so 19 columns leave a blank (or nothing) after the last.
    std::array<std::string_view, ColumnCount + 1> fields;
    // "a,b," splits into "a", "b" and an empty rest: three pieces, two columns. Counting goes on
    // past the array's end, so the message can name the real number while only the pieces that fit
    // are stored.
    size_t count = 0, start = 0;
    std::string_view last;
    for (bool more = true; more;) {
        const size_t comma = text.find(',', start);
        more = comma != std::string_view::npos;
        last = more ? text.substr(start, comma - start) : text.substr(start);
        if (count < fields.size())
            fields[count] = last;
        ++count;
        start = comma + 1;
    }
    // Text behind the last comma is a column that was begun but not closed, so it counts as one; a
    // blank rest does not.
    const bool closed = Trim(last).empty();
    const size_t columns = closed ? count - 1 : count;
    if (columns != ColumnCount || !closed) {
        if (columns == ColumnCount)
            return Malformed("last column not closed by a comma");
        return Malformed(fmt::format("{} column{} instead of {}", columns,
                                     Plural(static_cast<int64_t>(columns)), ColumnCount));
    }
    for (size_t c = 0; c < ColumnCount; ++c) {
        const ColumnRange& range = Columns[c];
        const std::string_view field = Trim(fields[c]);
        if (field.empty())
            return Malformed(fmt::format("column {} is empty", range.Name));
        int64_t value = 0;
        const char* end = field.data() + field.size();
        auto [ptr, ec] = std::from_chars(field.data(), end, value);
        // A number too large for 64 bits also ends here, since from_chars reports it as an error.
        if (ec != std::errc{} || ptr != end) {
            if (range.Real && IsNonFiniteText(field)) {
                // Bit c marks the column as having no value, and its number is not set. ToSample
                // therefore asks for such columns through Value, which may be empty.
                r.Rec.NoValue |= 1u << c;
                continue;
            }
            return Malformed(fmt::format("column {} is not a whole number", range.Name));
        }
        if (value < range.Min || value > range.Max)
            return Malformed(
                fmt::format("column {} is {}, outside {}..{}", range.Name, value, range.Min, range.Max));
        if (value % range.Multiple != 0)
            return Malformed(
                fmt::format("column {} is {}, not a multiple of {}", range.Name, value, range.Multiple));
        r.Rec.Values[c] = value;
    }
    return r;
}

// A value that is missing leaves its flag unset, so readers must test the flag before they use the
// field.
Sample ToSample(const Record& r) {
    Sample s;
    s.TimeMs = r.TimeMs;
    if (const auto a = r.Value(Column::Angle)) {
        s.Angle = static_cast<int16_t>(*a);
        s.Flags |= Sample::HasAngle;
    }
    if (const auto b = r.Value(Column::Short)) {
        s.Short = static_cast<int32_t>(*b);
        s.Flags |= Sample::HasShort;
    }
    // The column holds tenths of a millimetre, at most 655350, so a tenth of it just fits into 16
    // bits.
    s.ARim = static_cast<uint16_t>(r.Values[static_cast<size_t>(Column::ARim)] / 10);
    const auto ax = r.Value(Column::AmplX), ay = r.Value(Column::AmplY);
    const auto px = r.Value(Column::AnglX), py = r.Value(Column::AnglY);
    // The minor axis needs all four harmonics; if one is missing the record can still offer its
    // logged Short.
    if (ax && ay && px && py) {
        const auto b = MinorFromHarmonics(
            static_cast<double>(*ax), static_cast<double>(*ay), static_cast<double>(*px),
            static_cast<double>(*py), static_cast<double>(r.Values[static_cast<size_t>(Column::ARim)]) / 10);
        // Stored in hundredths of a millimetre in 16 bits, which end at 32767. The limit of 327 mm
        // keeps the value at 32700 or less; beyond it the record counts as having no minor axis.
        if (b && std::fabs(*b) < 327) {
            s.Minor = static_cast<int16_t>(std::lround(*b * 100));
            s.Flags |= Sample::HasMinor;
        }
    }
    // Kept in the logged unit, tenths of a degree; AnalyseRun scales it when it fills the chart's
    // series.
    s.Temp = static_cast<int16_t>(r.Values[static_cast<size_t>(Column::Temp)]);
    if (r.ScreenShot)
        s.Flags |= Sample::ScreenShot;
    return s;
}

namespace {

// Exactly 0 on a flat swing, whose phases differ by whole half turns.
double SinDegrees(double degrees) {
    // The sine of a rounded pi is about 1e-16 and not 0, which would give a flat swing a tiny
    // minor axis. For whole degrees the remainder is exact, so the test is reliable.
    return std::fmod(degrees, 180.0) == 0 ? 0.0 : std::sin(degrees * std::numbers::pi / 180);
}

} // namespace

// The sum of the squared axes and their product are known, so the squared long axis is the larger
// root of a quadratic. Amplitudes 3 and 4 with phases 90 degrees apart give a sum of 25, a product
// of 12 and a root of 7, hence 16 for the long axis squared; the ratio 12 / 16 times an amplitude
// of 200 mm gives 150 mm. The phase difference decides the sign.
std::optional<double> MinorFromHarmonics(double ampX, double ampY, double phaseXDeg, double phaseYDeg,
                                         double amplitudeMm) {
    const double sum = ampX * ampX + ampY * ampY;
    if (!(sum > 0) || !(amplitudeMm > 0))
        return std::nullopt;
    const double ab = ampX * ampY * SinDegrees(phaseYDeg - phaseXDeg);
    // For a circular swing the difference is 0 and rounding may take it below, so it is held at 0.
    // The result is at least half the sum, so the division is defined.
    const double aa = (sum + std::sqrt(std::max(0.0, sum * sum - 4 * ab * ab))) / 2;
    return amplitudeMm * ab / aa;
}

// The count goes on after the list is full. Callers therefore pass an empty text once
// ProblemsShown is reached, which saves the formatting.
void ProblemList::Add(std::string text) {
    if (shown_.size() < ProblemsShown)
        shown_.push_back(std::move(text));
    ++count_;
}

std::string ProblemList::Listing(std::string_view what) const {
    std::string s;
    for (const std::string& line : shown_)
        s += line + "\n";
    if (count_ > 0)
        s += fmt::format("{} {}{} in total{}\n", count_, what, Plural(count_),
                         count_ > static_cast<int64_t>(shown_.size())
                             ? fmt::format(", the first {} shown", shown_.size())
                             : "");
    return s;
}

void FileParser::Line(std::string_view text) {
    ++line_;
    ++into_->Lines;
    LineResult r = ParseLine(text);
    switch (r.Kind) {
    case LineKind::Record:
        // At most two records are still waiting when Decide returns here, because a third settles
        // whatever two could not.
        pending_[pendingCount_++] = {ToSample(r.Rec), line_};
        Decide(false);
        break;
    case LineKind::Skipped:
        ++into_->SkippedLines;
        break;
    case LineKind::Malformed:
        AddMalformed(r.Reason, text);
        break;
    }
}

// Counts as a line like any other, so the line numbers in later messages still match the file.
void FileParser::Overlong(std::string_view start) {
    ++line_;
    ++into_->Lines;
    AddMalformed(fmt::format("longer than {} bytes", MaxLineLength), start);
}

void FileParser::AddMalformed(std::string_view reason, std::string_view text) {
    // Only the listed lines are formatted.
    if (into_->Malformed.Count() < static_cast<int64_t>(ProblemsShown))
        into_->Malformed.Add(fmt::format("{}:{}: {}: \"{}\"", name_, line_, reason, Printable(text)));
    else
        into_->Malformed.Add({});
}

void FileParser::Flush() {
    Decide(true);
}

// Judges the oldest waiting record and repeats until one needs a successor that has not arrived. A
// single record stamped in 2000 between two from 2025 is far from both and goes out. If the next
// one carries a nearby stamp, the record is kept and the run goes on from there.
void FileParser::Decide(bool final) {
    while (pendingCount_ > 0) {
        const Pending& f = pending_[0];
        const bool haveNext = pendingCount_ >= 2;
        bool outlier = false;
        if (keptMs_) {
            // Far from the record before and from the one after: a stamp out of the run.
            if (haveNext)
                outlier = Far(f.S.TimeMs, *keptMs_) && Far(pending_[1].S.TimeMs, f.S.TimeMs);
            else if (final)
                outlier = Far(f.S.TimeMs, *keptMs_);
            else
                break;
        } else if (haveNext && !Far(pending_[1].S.TimeMs, f.S.TimeMs)) {
            outlier = false;
        } else if (pendingCount_ >= 3) {
            // The file's first record, far from the second: out if the second and third agree.
            outlier = !Far(pending_[2].S.TimeMs, pending_[1].S.TimeMs);
        } else if (!final) {
            // At the end of a file with two records far apart and no third to decide, the first is
            // kept, and the second then fails the test against it.
            break;
        }
        if (outlier) {
            if (into_->Outliers.Count() < static_cast<int64_t>(ProblemsShown))
                into_->Outliers.Add(
                    fmt::format("{}:{}: time stamp {} lies more than a day from its neighbours", name_,
                                f.Line, FormatTime(f.S.TimeMs)));
            else
                into_->Outliers.Add({});
        } else {
            std::vector<Sample>& s = into_->Samples;
            // Gentle growth: doubling a vector of millions of records would double the peak.
            if (s.size() == s.capacity())
                s.reserve(s.capacity() + s.capacity() / 4 + 4096);
            s.push_back(f.S);
            keptMs_ = f.S.TimeMs;
        }
        // Moves the waiting records forward by one. From here on f refers to a different record,
        // so it must not be used below this point.
        std::move(pending_.begin() + 1, pending_.begin() + static_cast<std::ptrdiff_t>(pendingCount_),
                  pending_.begin());
        --pendingCount_;
    }
}

namespace {

// A file descriptor closed on every way out.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

} // namespace

void ReadLog(const fs::path& file, ParsedLogs& into) {
    const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        throw ReportError(fmt::format("cannot read {}: {}", file.string(), std::strerror(errno)));
    struct stat st {};
    // A folder can be opened for reading, and only the read would fail, so it is turned away here
    // with a clearer message.
    if (::fstat(fd.Get(), &st) == 0 && S_ISDIR(st.st_mode))
        throw ReportError(fmt::format("cannot read {}: it is a folder", file.string()));
    ++into.Files;
    FileParser parser(file.string(), into);
    constexpr size_t Chunk = 1 << 20;
    // Up to MaxLineLength bytes of an unfinished line stay at the front while a full chunk is read
    // behind them. The check on held further down keeps that sum within the buffer.
    std::string buffer(Chunk + MaxLineLength, '\0');
    size_t held = 0;       // bytes of an unfinished line at the start of the buffer
    bool overlong = false; // inside a line longer than MaxLineLength
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer.data() + held, Chunk);
        if (got < 0) {
            // A signal that arrives before any data is no failure; the read is simply tried again.
            if (errno == EINTR)
                continue;
            throw ReportError(fmt::format("cannot read {}: {} after line {}", file.string(),
                                          std::strerror(errno), parser.LineCount()));
        }
        const size_t end = held + static_cast<size_t>(got);
        size_t pos = 0;
        for (;;) {
            const void* nl = std::memchr(buffer.data() + pos, '\n', end - pos);
            if (!nl)
                break;
            const size_t at = static_cast<size_t>(static_cast<const char*>(nl) - buffer.data());
            // This newline ends a line that Overlong has already reported, so its remainder is
            // dropped and normal reading resumes with the next one.
            if (overlong) {
                overlong = false;
            } else {
                parser.Line(std::string_view(buffer.data() + pos, at - pos));
            }
            pos = at + 1;
        }
        if (got == 0) {
            // A last line without a newline is still parsed, unless it is the tail of an overlong
            // one.
            if (pos < end && !overlong)
                parser.Line(std::string_view(buffer.data() + pos, end - pos));
            break;
        }
        held = end - pos;
        if (held > MaxLineLength) {
            // Listed by its beginning; the rest of it is skipped unread.
            if (!overlong)
                parser.Overlong(std::string_view(buffer.data() + pos, 200));
            // The bytes read so far are given up, and while the flag stands further pieces of the
            // same line are dropped without another message.
            overlong = true;
            held = 0;
        } else {
            std::memmove(buffer.data(), buffer.data() + pos, held);
        }
    }
    // The last record waits for a successor that will not come; without this call it would be
    // lost.
    parser.Flush();
}

ParsedLogs ReadLogs(const std::vector<fs::path>& files) {
    ParsedLogs logs;
    // One record line is about 167 bytes; reserving from the sizes avoids growing by copies.
    uintmax_t bytes = 0;
    for (const fs::path& f : files) {
        // A size that cannot be read is passed over here, because ReadLog reports the file itself.
        std::error_code ec;
        const uintmax_t size = fs::file_size(f, ec);
        if (!ec)
            bytes += size;
    }
    // Dividing by a little less than a line's real length reserves slightly too much: 167 MB hold
    // about 1.0 million records and get room for 1.1 million.
    logs.Samples.reserve(static_cast<size_t>(bytes / 150 + 16));
    for (const fs::path& f : files)
        ReadLog(f, logs);
    return logs;
}

namespace {

// Time comes first, so sorting by this key gives time order. The tuple holds references into the
// sample and must not outlive it.
auto SampleKey(const Sample& s) {
    return std::tie(s.TimeMs, s.Angle, s.Short, s.Minor, s.ARim, s.Temp);
}

// These flags tell a missing value from a logged 0. The screen shot mark is left out, so a record
// that carries it in only one of two logs still counts as the same.
constexpr uint8_t ValueFlags = Sample::HasAngle | Sample::HasShort | Sample::HasMinor;

bool SameRecord(const Sample& a, const Sample& b) {
    return SampleKey(a) == SampleKey(b) && (a.Flags & ValueFlags) == (b.Flags & ValueFlags);
}

} // namespace

// Sorting compares the same fields as SameRecord, so equal records end up side by side and one
// look back finds them. The write position never passes the read position, which allows merging in
// place.
int64_t SortAndMerge(std::vector<Sample>& samples) {
    auto less = [](const Sample& a, const Sample& b) {
        return std::tuple(SampleKey(a), a.Flags & ValueFlags) <
               std::tuple(SampleKey(b), b.Flags & ValueFlags);
    };
    // Logs given in order are sorted already; a sort in place needs no second copy.
    if (!std::is_sorted(samples.begin(), samples.end(), less))
        std::sort(samples.begin(), samples.end(), less);
    const size_t before = samples.size();
    size_t kept = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (kept > 0 && SameRecord(samples[kept - 1], samples[i])) {
            // The mark passes to the copy that stays, whichever log it came from.
            samples[kept - 1].Flags |= samples[i].Flags & Sample::ScreenShot;
            continue;
        }
        samples[kept++] = samples[i];
    }
    samples.resize(kept);
    return static_cast<int64_t>(before - kept);
}

// With a median of 8000 ms an interval of 12000 is still normal and 12001 is a gap. A median of 0
// means that there are no gaps at all.
bool GapSummary::IsGap(int64_t intervalMs) const {
    return MedianIntervalMs > 0 && static_cast<double>(intervalMs) > 1.5 * MedianIntervalMs;
}

// The samples have to be sorted by time, since a negative interval would be used as an index into
// the histogram.
GapSummary FindGaps(const std::vector<Sample>& samples) {
    GapSummary g;
    if (samples.size() < 2)
        return g;
    // The median interval from a histogram of milliseconds: no copy of the intervals.
    constexpr int64_t Bins = 1 << 20;
    // One bin per millisecond up to 2^20 ms, about 17.5 minutes; longer intervals are few and go
    // to a list of their own.
    std::vector<uint32_t> histogram(Bins, 0);
    std::vector<int64_t> longer;
    for (size_t i = 1; i < samples.size(); ++i) {
        const int64_t d = samples[i].TimeMs - samples[i - 1].TimeMs;
        if (d < Bins)
            ++histogram[static_cast<size_t>(d)];
        else
            longer.push_back(d);
    }
    std::sort(longer.begin(), longer.end());
    // Finds the k-th shortest interval, counted from 0. If the bins hold fewer, the rest is looked
    // up in the list: with 5 intervals in the bins, k = 6 is longer[1].
    auto kth = [&](size_t k) -> int64_t {
        size_t seen = 0;
        for (int64_t d = 0; d < Bins; ++d) {
            seen += histogram[static_cast<size_t>(d)];
            if (seen > k)
                return d;
        }
        return longer[k - seen];
    };
    const size_t n = samples.size() - 1;
    // An even number of intervals has two middle ones, which are averaged: for 4 they are numbers
    // 1 and 2.
    g.MedianIntervalMs = n % 2 ? static_cast<double>(kth(n / 2))
                               : (static_cast<double>(kth(n / 2 - 1)) + static_cast<double>(kth(n / 2))) / 2;
    constexpr size_t MaxKept = 100'000;
    int64_t steady = 0, steadyMs = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const int64_t d = samples[i].TimeMs - samples[i - 1].TimeMs;
        if (!g.IsGap(d)) {
            ++steady;
            steadyMs += d;
            continue;
        }
        // Periods the interval spans, less the one that the next record closes.
        const double periods = std::nearbyint(static_cast<double>(d) / g.MedianIntervalMs);
        // At a median of 8 s an interval of 40 s spans 5 periods, so 4 records are missing.
        const int64_t missing = std::max<int64_t>(1, static_cast<int64_t>(periods) - 1);
        const Gap gap{samples[i - 1].TimeMs, samples[i].TimeMs, missing};
        // Only the list of gaps is capped; the count, the missing records and the longest gap
        // still cover them all.
        if (g.Gaps.size() < MaxKept)
            g.Gaps.push_back(gap);
        if (g.Count == 0 || d > g.Longest.ToMs - g.Longest.FromMs)
            g.Longest = gap;
        ++g.Count;
        g.Missing += missing;
    }
    // AnalyseRun takes this mean as the period of the swing, so the gaps have to stay out of it.
    g.MeanIntervalMs = steady > 0 ? static_cast<double>(steadyMs) / static_cast<double>(steady) : 0;
    return g;
}

namespace {

// Only for predicting a turn across a gap: double precision is plenty.
struct PredictSums {
    int64_t Origin = 0;
    double N = 0, X = 0, XX = 0, Y = 0, XY = 0;
    void Add(int64_t t, double y, double sign = 1) {
        const double x = static_cast<double>(t - Origin) / MsPerHour;
        N += sign;
        X += sign * x;
        XX += sign * x * x;
        Y += sign * y;
        XY += sign * x * y;
    }
    void Remove(int64_t t, double y) { Add(t, y, -1); }
    std::optional<double> Slope() const {
        // Without points this is not a number, but the test on N then returns before it is used.
        const double cxx = XX - X * X / N;
        if (N < 3 || !(cxx > 0))
            return std::nullopt;
        return (XY - X * Y / N) / cxx;
    }
};

} // namespace

// Gives each angle the count of full turns that brings it closest to where the one before
// suggests. From 170 to -175 the step is -345, which rounds to -1 turn, so Turns goes up by one
// and the angle runs on past 180. The samples must be sorted and the gaps found beforehand.
void UnwrapAngles(std::vector<Sample>& samples, const GapSummary& gaps, double windowHours) {
    const double window = windowHours * static_cast<double>(MsPerHour);
    PredictSums sums;
    bool first = true;
    double originY = 0;
    size_t tail = 0, prev = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        Sample& s = samples[i];
        if (!s.Has(Sample::HasAngle))
            continue;
        if (first) {
            first = false;
            s.Turns = 0;
            sums.Origin = s.TimeMs;
            originY = s.Degrees();
        } else {
            const Sample& p = samples[prev];
            const int64_t dt = s.TimeMs - p.TimeMs;
            // Without a rate to go by, the nearest turn: a step beyond 180 degrees crossed the boundary.
            double predicted = 0;
            // Over a long gap the plane may have turned by more than half a circle, so the nearest
            // turn would be a guess. At -11 deg/h a 30 h gap predicts -330; a step from 0 to 30 is
            // then (30 + 330) / 360 = 1 turn, and Turns goes down by one.
            if (gaps.IsGap(dt)) {
                // Old points are dropped only when a prediction is needed, so that its slope comes
                // from the window just before the gap.
                for (; static_cast<double>(p.TimeMs - samples[tail].TimeMs) > window; ++tail)
                    if (samples[tail].Has(Sample::HasAngle))
                        sums.Remove(samples[tail].TimeMs, samples[tail].Degrees() - originY);
                if (const auto slope = sums.Slope())
                    predicted = *slope * static_cast<double>(dt) / MsPerHour;
            }
            const double step = s.Angle - p.Angle;
            const double turns = std::nearbyint((step - predicted) / 360.0);
            s.Turns = static_cast<int16_t>(p.Turns - static_cast<int>(turns));
        }
        // Comes after Turns is set, because the sums need the unwrapped angle.
        sums.Add(s.TimeMs, s.Degrees() - originY);
        prev = i;
    }
}

// The settling time starts at the first angle and again after each pause of more than ten minutes
// between angles. With 5 minutes and a restart at 10:00, records count from 10:05 on.
int64_t MarkSettled(std::vector<Sample>& samples, double settleMinutes) {
    const auto settle = static_cast<int64_t>(settleMinutes * 60000.0);
    constexpr int64_t restartGap = 10 * 60000;
    int64_t marked = 0, prevMs = 0, settledFrom = 0;
    bool first = true;
    for (Sample& s : samples) {
        // Clears marks from an earlier call, so that the result depends only on the settings given
        // now.
        s.Flags &= static_cast<uint8_t>(~Sample::Settled);
        if (!s.Has(Sample::HasAngle))
            continue;
        if (first || s.TimeMs - prevMs > restartGap)
            settledFrom = s.TimeMs + settle;
        first = false;
        prevMs = s.TimeMs;
        if (s.TimeMs >= settledFrom) {
            s.Flags |= Sample::Settled;
            ++marked;
        }
    }
    // A fit needs three points. A run too short for that gets all its angles marked instead, so it
    // can still give a rate.
    if (marked >= 3)
        return marked;
    marked = 0;
    for (Sample& s : samples)
        if (s.Has(Sample::HasAngle)) {
            s.Flags |= Sample::Settled;
            ++marked;
        }
    return marked;
}

// The axes come in millimetres and the result is in degrees per hour. For 200 mm and 5 mm, a
// length of 16 m and a period of 8 s it is about 0.237 deg/h. The sign follows the minor axis.
double AiryRate(double amplitudeMm, double minorMm, double lengthM, double periodS) {
    const double omega = 2 * std::numbers::pi / periodS;
    const double radPerS = 3.0 / 8.0 * omega * (amplitudeMm / 1000) * (minorMm / 1000) / (lengthM * lengthM);
    return radPerS * 180 / std::numbers::pi * 3600;
}

// The small-swing formula solved for the length: with g = 9.81 a period of 8 s gives 15.9 m.
double LengthFromPeriod(double periodS) {
    const double w = 2 * std::numbers::pi / periodS;
    return Gravity / (w * w);
}

double RateFit::At(int64_t timeMs) const {
    return Intercept + Rate * static_cast<double>(timeMs - OriginMs) / MsPerHour;
}

// A fitter wants Pass1 for all points, then Pass2 for the same points, then Result. The number of
// blocks is a hundredth of the points, at most 20: 5000 points get 20 blocks, 400 get 4, and 250
// get none, as fewer than four say little about a spread. Each block has two sums.
LineFitter::LineFitter(int64_t originMs, int64_t spanMs, int64_t count)
    : origin_(originMs), span_(std::max<int64_t>(spanMs, 1)) {
    // Enough blocks for a stable spread, each long against the console's averaging (tens of records).
    const int64_t k = std::min<int64_t>(20, count / 100);
    blocks_ = k >= 4 ? static_cast<int>(k) : 0;
    blockSums_.assign(static_cast<size_t>(2 * blocks_), 0);
}

// Dividing by the span plus one keeps the last point inside the last block instead of one past it.
int LineFitter::BlockOf(int64_t t) const {
    const auto b =
        static_cast<int>(static_cast<double>(t - origin_) * blocks_ / static_cast<double>(span_ + 1));
    return std::clamp(b, 0, blocks_ - 1);
}

// The first and last stamps are taken from the order of the calls, so points must arrive sorted by
// time.
void LineFitter::Pass1(int64_t t, double y) {
    if (n_ == 0)
        first_ = t;
    last_ = t;
    ++n_;
    sx_ += X(t);
    sy_ += y;
}

// The means are fixed at the first call, so Pass1 has to be complete by then. Summing deviations
// from the mean avoids subtracting two large, nearly equal sums.
void LineFitter::Pass2(int64_t t, double y) {
    if (n2_++ == 0) {
        mx_ = sx_ / n_;
        my_ = sy_ / n_;
    }
    const long double dx = X(t) - mx_, dy = y - my_;
    sxx_ += dx * dx;
    sxy_ += dx * dy;
    syy_ += dy * dy;
    if (blocks_ > 0) {
        const auto b = static_cast<size_t>(BlockOf(t));
        // The slope is not known yet; keeping both sums lets Result work out the block's residuals
        // later without a third pass.
        blockSums_[2 * b] += dx * dy;
        blockSums_[2 * b + 1] += dx * dx;
    }
}

std::optional<RateFit> LineFitter::Result() const {
    if (n_ < 3 || !(sxx_ > 0))
        return std::nullopt;
    RateFit f;
    f.OriginMs = origin_;
    const long double slope = sxy_ / sxx_;
    f.Rate = static_cast<double>(slope);
    // The intercept is the angle at the origin, which is what RateFit::At counts from.
    f.Intercept = static_cast<double>(my_ - slope * mx_);
    const long double ssr = std::max<long double>(0, syy_ - slope * sxy_);
    f.NaiveError = static_cast<double>(std::sqrt(ssr / (n_ - 2) / sxx_));
    f.StdError = f.NaiveError;
    if (blocks_ > 0) {
        // Sum of x-weighted residuals per block; their spread is the slope's honest variance.
        long double v = 0;
        int used = 0;
        for (int b = 0; b < blocks_; ++b) {
            // The block's sum of dx times the residual. Neighbouring residuals that lean the same
            // way add up here instead of cancelling, so slow wander in the angle shows as a larger
            // spread. Blocks that fall into a gap hold no points and are not counted.
            const long double s = blockSums_[2 * b] - slope * blockSums_[2 * b + 1];
            used += blockSums_[2 * b + 1] > 0;
            v += s * s;
        }
        if (used >= 4) {
            // The factor used / (used - 1) makes up for the few blocks; with 4 it is 4/3. The
            // reported error does not go below the one for independent residuals.
            v = v / (sxx_ * sxx_) * used / (used - 1);
            f.StdError = std::max(f.NaiveError, static_cast<double>(std::sqrt(v)));
            f.Blocks = used;
        }
    }
    f.Count = n_;
    f.FromMs = first_;
    f.ToMs = last_;
    return f;
}

// Negative in the north, because the plane turns clockwise there seen from above: latitude 48
// gives about -11.18 deg/h.
double TheoreticalRate(double latitudeDeg) {
    return -EarthRate * std::sin(latitudeDeg * std::numbers::pi / 180.0);
}

std::string_view SenseText(double rate) {
    if (rate < 0)
        return "clockwise seen from above";
    if (rate > 0)
        return "counter-clockwise seen from above";
    return "no turning";
}

std::string FormatLatitude(const Latitude& l) {
    // Two significant digits of the error, at least three decimals.
    int decimals = 3;
    if (l.Error > 0 && l.Error < 0.01)
        decimals = std::min(9, 1 - static_cast<int>(std::floor(std::log10(l.Error))));
    return fmt::format("{:.{}f} \u00b1 {:.{}f} deg", l.Degrees, decimals, l.Error, decimals);
}

// Reverses TheoreticalRate. A rate beyond the Earth's own, or one that is not a number, has no
// latitude.
std::optional<Latitude> ImpliedLatitude(double rate, double error) {
    const double s = -rate / EarthRate;
    if (!(std::abs(s) <= 1))
        return std::nullopt;
    auto deg = [](double x) { return std::asin(std::clamp(x, -1.0, 1.0)) * 180 / std::numbers::pi; };
    // Half the distance between the latitudes at either end of the error. The clamp inside deg
    // keeps this finite near the poles, where s + e can exceed 1.
    const double e = std::abs(error) / EarthRate;
    return Latitude{deg(s), (deg(s + e) - deg(s - e)) / 2};
}

std::string UsageText() {
    return "Usage: pendulum-report [options] LOG...\n"
           "       pendulum-report --follow DIR [options]\n"
           "\n"
           "Measures the precession rate of the pendulum's swing plane from the console's data logs\n"
           "(*.log) of one run. The logs may be given in any order; records are sorted by their time\n"
           "stamps and a record given twice is counted once.\n"
           "\n"
           "Options:\n"
           "  --window HOURS   length of the sliding windows for the local rate (default 6);\n"
           "                   windows whose records cover less than half of it are left out\n"
           "  --latitude DEG   latitude of the pendulum (north positive) for the theoretical rate\n"
           "                   -15.041 * sin(latitude) deg/h and the ratio corrected/theoretical;\n"
           "                   without it the latitude that the corrected rate implies is shown\n"
           "  --length M       length of the pendulum for the Airy correction (default: from the\n"
           "                   mean record interval outside gaps, one record per full swing,\n"
           "                   g = 9.81 m/s^2)\n"
           "  --settle MINUTES records left out of the fits at the start of the run and after a\n"
           "                   gap of more than 10 minutes, while the console's averages settle\n"
           "                   (default 5)\n"
           "  --png FILE       picture of the run's charts (default report.png)\n"
           "  --follow DIR     watch the console's working folder: read the records appended to its\n"
           "                   *.log files (and new sets as they start) and rewrite the picture, a\n"
           "                   one-line summary on stdout and beside the picture (FILE.txt) every\n"
           "                   --every seconds, until Ctrl-C or SIGTERM\n"
           "  --every SECONDS  interval of --follow (default 300)\n"
           "  --version        the program's version\n"
           "  -h, --help       this text\n"
           "\n"
           "Angles count counter-clockwise from east, so a negative rate is a clockwise turn seen\n"
           "from above. An elliptical swing turns by itself (Airy): 3/8 * w * a * b / L^2 with\n"
           "w = 2 pi / period, a the amplitude (ARim), b the signed minor axis and L the length.\n"
           "The console logs (Short) a positive minor axis when the bob runs counter-clockwise seen\n"
           "from above, and the ellipse then turns counter-clockwise too: a positive Airy rate. b\n"
           "comes from each record's harmonics, which hold for any orientation of the swing:\n"
           "a b = AmplX AmplY sin(AnglY - AnglX) and a^2 + b^2 = AmplX^2 + AmplY^2, scaled to ARim\n"
           "(Short only where a record has no harmonics). The corrected rate is the measured one\n"
           "less the Airy rate, record by record, with b the mean of the latest 61 records' values\n"
           "near their median (whole-degree phases scatter single records evenly by a few mm).\n"
           "Errors allow for serially correlated residuals: they come from the spread of the fit's\n"
           "residuals over contiguous time blocks, never below the independent-residual error.\n"
           "A gap of more than 1.5 median record intervals counts as missing records. Malformed\n"
           "lines (bad columns, values outside what the console can write) and records whose stamp\n"
           "lies more than a day from their neighbours are left out and listed on stderr as\n"
           "FILE:LINE (the first 20, then the total).\n"
           "\n"
           "Exit status: 0 on success, 2 on bad options, an unreadable file, too few records or\n"
           "too little memory.\n";
}

// Options and files may be mixed, and an option given twice keeps its last value. Bad input throws
// a ReportError whose text names the option.
Options ParseArguments(const std::vector<std::string>& args) {
    Options o;
    bool filesOnly = false;
    static const std::array<std::string_view, 7> valued = {"--window", "--latitude", "--png",  "--settle",
                                                           "--length", "--follow",   "--every"};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is taken as a file name, and so is everything after "--", even if it starts
        // with a dash.
        if (filesOnly || a.empty() || a[0] != '-' || a == "-") {
            o.Files.emplace_back(a);
            continue;
        }
        if (a == "--") {
            filesOnly = true;
            continue;
        }
        if (a == "-h" || a == "--help") {
            // Returns at once, so help and version work without a log file and whatever comes
            // after them.
            o.Help = true;
            return o;
        }
        if (a == "--version") {
            o.Version = true;
            return o;
        }
        std::string name = a;
        std::optional<std::string> value;
        // Only long options are split at the equals sign, at the first one, so a file name given
        // to --png may contain more.
        if (const size_t eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        if (std::find(valued.begin(), valued.end(), name) == valued.end())
            throw ReportError(fmt::format("unknown option {}", name));
        if (!value) {
            if (i + 1 >= args.size())
                throw ReportError(fmt::format("option {} needs a value", name));
            // The next argument is taken as it stands, so a negative latitude can follow its
            // option without an equals sign.
            value = args[++i];
        }
        if (name == "--png" || name == "--follow") {
            if (value->empty())
                throw ReportError(
                    fmt::format("option {} needs a {} name", name, name == "--png" ? "file" : "folder"));
            (name == "--png" ? o.Png : o.FollowDir.emplace()) = *value;
            continue;
        }
        double number = 0;
        if (!ParseNumber(*value, number))
            throw ReportError(fmt::format("option {}: \"{}\" is not a number", name, *value));
        // With openLow the lower bound itself is refused: a window of 0 hours is an error, while a
        // settling time of 0 is allowed.
        auto within = [&](double lo, double hi, bool openLow, std::string_view unit) {
            if (!(openLow ? number > lo : number >= lo) || number > hi)
                throw ReportError(fmt::format("option {}: {} {} is not {} {:g} and up to {:g}", name, *value,
                                              unit, openLow ? "above" : "from", lo, hi));
        };
        // Upper bounds keep times in milliseconds well inside 64 bits.
        if (name == "--window") {
            within(0, 1e6, true, "hours");
            o.Analysis.WindowHours = number;
        } else if (name == "--settle") {
            within(0, 1e6, false, "minutes");
            o.Analysis.SettleMinutes = number;
        } else if (name == "--length") {
            within(0, 1000, true, "m");
            o.Analysis.LengthM = number;
        } else if (name == "--every") {
            within(1, 86400, false, "seconds");
            o.EverySeconds = number;
        } else {
            if (number < -90 || number > 90)
                throw ReportError(fmt::format("option --latitude: {} is not between -90 and 90", *value));
            o.Analysis.LatitudeDeg = number;
        }
    }
    // Following a folder and naming logs exclude each other, and exactly one of the two has to be
    // given.
    if (o.FollowDir && !o.Files.empty())
        throw ReportError("--follow reads its folder's logs: give no log file");
    if (!o.FollowDir && o.Files.empty())
        throw ReportError("no log file given");
    return o;
}

namespace {

// Buckets of equal time over the run, each with the range and mean of one value.
class Decimator {
public:
    // A run without length is taken as 1 ms long, so the scale stays finite.
    Decimator(int64_t fromMs, int64_t toMs)
        : from_(fromMs), scale_(ChartBuckets / static_cast<double>(std::max<int64_t>(toMs - fromMs, 1))) {}
    void Add(std::vector<Bucket>& series, int64_t t, double v) const {
        if (series.empty())
            series.resize(ChartBuckets);
        // The run's last record lands exactly on index ChartBuckets, one too far, and is put into
        // the last bucket.
        const auto i = static_cast<size_t>(std::clamp<int64_t>(
            static_cast<int64_t>(static_cast<double>(t - from_) * scale_), 0, ChartBuckets - 1));
        Bucket& b = series[i];
        const auto f = static_cast<float>(v);
        // The first value sets both ends of the range; starting from the default zeros would
        // stretch it to 0.
        if (b.Count == 0) {
            b.FirstMs = t;
            b.Min = b.Max = f;
        }
        b.LastMs = t;
        b.Min = std::min(b.Min, f);
        b.Max = std::max(b.Max, f);
        b.Mean += (v - b.Mean) / ++b.Count;
    }
    // To be called once all values are in, because afterwards a bucket's index no longer matches
    // its time.
    static void Compact(std::vector<Bucket>& series) {
        std::erase_if(series, [](const Bucket& b) { return b.Count == 0; });
    }

private:
    int64_t from_;
    double scale_;
};

} // namespace

// Works on the samples of logs directly, so they come back sorted, without duplicates and with
// turns and flags set. It throws a ReportError when the records cannot support a fit.
Report AnalyseRun(ParsedLogs& logs, const AnalysisOptions& options) {
    Report r;
    r.Options = options;
    r.Files = logs.Files;
    r.Lines = logs.Lines;
    r.SkippedLines = logs.SkippedLines;
    r.Malformed = logs.Malformed.Count();
    r.Outliers = logs.Outliers.Count();
    std::vector<Sample>& s = logs.Samples;
    // Has to be first: the gaps, the turns, the settling and the walkers all rely on time order,
    // and a duplicate would count as an interval of 0.
    r.Duplicates = SortAndMerge(s);
    r.RecordCount = static_cast<int64_t>(s.size());
    if (s.size() < 3)
        throw ReportError(fmt::format("too few records to fit: {} data record{} (at least 3 needed)",
                                      s.size(), Plural(static_cast<int64_t>(s.size()))));
    r.FromMs = s.front().TimeMs;
    r.ToMs = s.back().TimeMs;
    // Comes before UnwrapAngles, which needs the gaps to know where to predict.
    r.Gaps = FindGaps(s);
    UnwrapAngles(s, r.Gaps, options.WindowHours);
    r.AngleCount = std::count_if(s.begin(), s.end(), [](const Sample& x) { return x.Has(Sample::HasAngle); });
    if (r.AngleCount < 3)
        throw ReportError(
            fmt::format("too few records to fit: {} of {} records have an angle (at least 3 needed)",
                        r.AngleCount, s.size()));
    r.FittedPoints = MarkSettled(s, options.SettleMinutes);

    // Stamps fall on the console's 100 ms ticks: the mean of the intervals without gaps gives the
    // period far closer than their median, and the Airy rate goes with its fifth power.
    r.PeriodS = r.Gaps.MeanIntervalMs / 1000;
    // Records that differ only in their values can all carry one stamp; the mean interval is then
    // 0 and would give neither a length nor an Airy rate.
    if (!(r.PeriodS > 0))
        throw ReportError(fmt::format("too few records to fit: the records span no time (all at {})",
                                      FormatTime(r.FromMs)));
    r.LengthM = options.LengthM ? *options.LengthM : LengthFromPeriod(r.PeriodS);

    // The measured angle, the accumulated Airy turning, and their difference, fitted alike.
    int64_t firstFit = 0, lastFit = 0;
    // The fitters need the fitted span when they are made, because it sets the borders of their
    // blocks.
    bool any = false;
    for (const Sample& x : s)
        if (Fitted(x)) {
            firstFit = any ? firstFit : x.TimeMs;
            lastFit = x.TimeMs;
            any = true;
        }
    // All three see the same points and blocks. A least-squares slope is linear in its values, so
    // the corrected rate equals the measured one less the Airy rate, apart from rounding, while
    // its error comes from its own residuals.
    LineFitter measured(firstFit, lastFit - firstFit, r.FittedPoints),
        airy(firstFit, lastFit - firstFit, r.FittedPoints),
        corrected(firstFit, lastFit - firstFit, r.FittedPoints);
    double sumA = 0, sumB = 0, sumShort = 0;
    int64_t countShort = 0;
    // LineFitter wants the data twice. A walker cannot go back, so each pass starts a new one and
    // gets the same values again.
    for (int pass = 1; pass <= 2; ++pass) {
        AiryWalker walker(s, r.LengthM, r.PeriodS);
        for (size_t i = 0; i < s.size(); ++i) {
            if (!Fitted(s[i]))
                continue;
            walker.To(i);
            const double y = s[i].Degrees(), a = walker.Turned();
            if (pass == 1) {
                measured.Pass1(s[i].TimeMs, y);
                airy.Pass1(s[i].TimeMs, a);
                corrected.Pass1(s[i].TimeMs, y - a);
                sumA += s[i].ARim;
                sumB += walker.Minor();
                if (s[i].Has(Sample::HasShort)) {
                    sumShort += s[i].Short;
                    ++countShort;
                }
            } else {
                measured.Pass2(s[i].TimeMs, y);
                airy.Pass2(s[i].TimeMs, a);
                corrected.Pass2(s[i].TimeMs, y - a);
            }
        }
    }
    const std::optional<RateFit> fit = measured.Result();
    if (!fit)
        throw ReportError(fmt::format("too few records to fit: the records span no time (all at {})",
                                      FormatTime(r.FromMs)));
    r.Fit = *fit;
    r.Airy = airy.Result().value_or(RateFit{});
    r.Corrected = corrected.Result().value_or(RateFit{});
    // There are at least three fitted points by now, since MarkSettled falls back to all angles,
    // so the division is defined.
    r.MeanAmplitudeMm = sumA / static_cast<double>(r.FittedPoints);
    r.MeanMinorMm = sumB / static_cast<double>(r.FittedPoints);
    r.MeanShortMm = countShort > 0 ? sumShort / static_cast<double>(countShort) : 0;

    // The suspension, from the minor axis's slope in windows of about 15 degrees of turn.
    SuspensionFitter suspension(r.PeriodS,
                                std::clamp(15.0 / std::max(std::fabs(r.Fit.Rate), 1e-3), 0.05, 2.0));
    // At 11 deg/h, 15 degrees take 1.36 h, which is the window length used. A plane that hardly
    // turns would ask for endless windows, so they stop at 2 h, and a very fast one gets no less
    // than 0.05 h.
    for (const Sample& x : s)
        if (Fitted(x) && x.Has(Sample::HasMinor))
            suspension.Add(static_cast<double>(x.TimeMs - firstFit) / MsPerHour, x.Degrees(), x.MinorMm(),
                           x.ARim);
    r.Suspension = suspension.Result();

    // Sliding windows on a grid of at most a few thousand starts.
    const double windowMs = options.WindowHours * static_cast<double>(MsPerHour);
    const auto windowLength = static_cast<int64_t>(std::nearbyint(windowMs));
    // How much the blocks raise the whole fit's error above the simple one, at least 1. The
    // windows below use this factor, since each has only its simple error.
    const double correlation = r.Fit.NaiveError > 0 ? r.Fit.StdError / r.Fit.NaiveError : 1.0;
    // A run shorter than one window gets no window rates, and FormatSummary then says so.
    if (static_cast<double>(lastFit - firstFit) >= windowMs) {
        constexpr int64_t MaxWindows = 2000;
        // For 30 days and 6 h windows, 714 h are left for the starts, so one falls about every
        // 21.4 minutes. The added 1 keeps the stride above 0 and the number of starts within
        // MaxWindows.
        const int64_t stride = std::max<int64_t>(1, (lastFit - firstFit - windowLength) / MaxWindows + 1);
        SlidingSums sums;
        sums.Origin = firstFit;
        // One walker follows the window's front and the other its rear, as neither can go back.
        // Both give the same values at the same sample, so what leaves the sums is what went in.
        AiryWalker head(s, r.LengthM, r.PeriodS), tail(s, r.LengthM, r.PeriodS);
        size_t lo = 0, hi = 0;
        int64_t lastIn = 0;
        for (int64_t from = firstFit; from + windowLength <= lastFit; from += stride) {
            for (; hi < s.size() && s[hi].TimeMs <= from + windowLength; ++hi)
                if (Fitted(s[hi])) {
                    head.To(hi);
                    sums.Add(s[hi].TimeMs, s[hi].Degrees(), s[hi].Degrees() - head.Turned(), head.Rate());
                    lastIn = s[hi].TimeMs;
                }
            // Records exactly at the window's start stay in, as do those exactly at its end.
            for (; lo < hi && s[lo].TimeMs < from; ++lo)
                if (Fitted(s[lo])) {
                    tail.To(lo);
                    sums.Remove(s[lo].TimeMs, s[lo].Degrees(), s[lo].Degrees() - tail.Turned(), tail.Rate());
                }
            // Moves to the first fitted record, so that the coverage is measured between points
            // that are in the sums. The records passed over were not added, so nothing has to be
            // removed.
            while (lo < hi && !Fitted(s[lo]))
                ++lo;
            // A 6 h window whose points span 2.5 h is left out, because twice 2.5 is less than 6.
            // The test for an empty window comes first, before s[lo] is read.
            if (lo >= hi || 2.0 * static_cast<double>(lastIn - s[lo].TimeMs) < windowMs)
                continue;
            const auto slope = sums.Slope(), slopeZ = sums.SlopeZ();
            if (!slope || !slopeZ)
                continue;
            WindowRate w;
            w.FromMs = from;
            w.ToMs = from + windowLength;
            w.Rate = *slope;
            w.Corrected = *slopeZ;
            // The mean of the Airy rates at the window's points, not a slope like the other two.
            w.Airy = static_cast<double>(sums.W / sums.N);
            w.StdError = sums.NaiveError() * correlation;
            w.Count = static_cast<int64_t>(std::llround(static_cast<double>(sums.N)));
            r.Windows.push_back(w);
        }
    }

    if (options.LatitudeDeg) {
        r.Theory = TheoreticalRate(*options.LatitudeDeg);
        // At the equator the theory is 0 and the ratio stays empty; FormatSummary tells this apart
        // from a missing latitude.
        if (*r.Theory != 0)
            r.Ratio = r.Corrected.Rate / *r.Theory;
    } else {
        r.Implied = ImpliedLatitude(r.Corrected.Rate, r.Corrected.StdError);
    }

    // The buckets span the whole run, so the charts also show the records left out of the fit.
    const Decimator d(r.FromMs, r.ToMs);
    for (const Sample& x : s) {
        if (x.Has(Sample::HasAngle))
            d.Add(r.AngleSeries, x.TimeMs, x.Degrees());
        if (const auto b = MinorOf(x))
            d.Add(r.MinorSeries, x.TimeMs, *b);
        d.Add(r.ARimSeries, x.TimeMs, x.ARim);
        d.Add(r.TempSeries, x.TimeMs, x.Temp * 0.1);
    }
    for (auto* series : {&r.AngleSeries, &r.MinorSeries, &r.ARimSeries, &r.TempSeries})
        Decimator::Compact(*series);
    return r;
}

namespace {

// No blocks means that the simple error is all there is, and the text says so instead of dividing
// the span by zero.
std::string ErrorText(const RateFit& f) {
    if (f.Blocks == 0)
        return fmt::format("{} (too few records for the serial-correlation check)", FormatError(f.StdError));
    return fmt::format("{} (spread over {} time blocks of {}; independent residuals would give {})",
                       FormatError(f.StdError), f.Blocks, FormatDuration((f.ToMs - f.FromMs) / f.Blocks),
                       FormatError(f.NaiveError));
}

std::string PlusMinus(double rate, double error) {
    return fmt::format("{:+.3f} \u00b1 {}", rate, FormatError(error));
}

} // namespace

// Each row pads its label to 17 characters, so the texts line up in one column. The rows come out
// in the order of the calls.
std::string FormatSummary(const Report& r) {
    std::string s;
    auto row = [&s](std::string_view label, const std::string& text) {
        s += fmt::format("{:<17}{}\n", label, text);
    };
    row("Span", fmt::format("{} to {} ({})", FormatTime(r.FromMs), FormatTime(r.ToMs),
                            FormatDuration(r.ToMs - r.FromMs)));
    std::string records = fmt::format("{} from {} file{}", r.RecordCount, r.Files, Plural(r.Files));
    if (r.Duplicates > 0)
        records += fmt::format(", {} duplicate{} dropped", r.Duplicates, Plural(r.Duplicates));
    if (r.Malformed > 0)
        records += fmt::format(", {} malformed line{}", r.Malformed, Plural(r.Malformed));
    if (r.Outliers > 0)
        records += fmt::format(", {} stamp{} far outside the run left out", r.Outliers, Plural(r.Outliers));
    // Shown only when some records lack an angle.
    if (r.AngleCount != r.RecordCount)
        records += fmt::format(", {} with an angle", r.AngleCount);
    row("Records", records);
    row("Missing periods",
        fmt::format("{} record{} in {} gap{} (record interval {})", r.Gaps.Missing, Plural(r.Gaps.Missing),
                    r.Gaps.Count, Plural(r.Gaps.Count),
                    FormatDuration(static_cast<int64_t>(std::nearbyint(r.Gaps.MedianIntervalMs)))));
    if (r.Gaps.Count > 0) {
        const Gap& g = r.Gaps.Longest;
        row("Longest gap",
            fmt::format("{} {}", FormatDuration(g.ToMs - g.FromMs), FormatRange(g.FromMs, g.ToMs)));
    }
    row("Fitted", fmt::format("{} of {} angles (settling: {:g} min after the start and after long gaps)",
                              r.FittedPoints, r.AngleCount, r.Options.SettleMinutes));
    row("Rate", FormatRate(r.Fit.Rate) + " (measured)");
    row("Error", ErrorText(r.Fit));
    row("Length", r.Options.LengthM ? fmt::format("{:.3f} m (--length)", r.LengthM)
                                    : fmt::format("{:.3f} m (from the mean record interval {:.4f} s without "
                                                  "gaps, one record per full swing, g = {} m/s^2)",
                                                  r.LengthM, r.PeriodS, Gravity));
    row("Ellipse",
        fmt::format("a = {:.1f} mm, b = {:+.2f} mm (means; b from the harmonics, > 0: the bob runs "
                    "counter-clockwise; logged Short {:+.2f} mm)",
                    r.MeanAmplitudeMm, r.MeanMinorMm, r.MeanShortMm));
    // A measured rate of exactly 0 has no meaningful share, so 0 is printed.
    const double share = r.Fit.Rate != 0 ? 100 * r.Airy.Rate / r.Fit.Rate : 0;
    row("Airy", fmt::format("{} (3/8 w a b / L^2 per record; {:.1f} % of the measured rate)",
                            PlusMinus(r.Airy.Rate, r.Airy.StdError), share));
    row("Corrected", fmt::format("{} (measured minus Airy, record by record)",
                                 PlusMinus(r.Corrected.Rate, r.Corrected.StdError)));
    if (r.Theory)
        row("Theory",
            fmt::format("{} at latitude {:.4f} deg", FormatRate(*r.Theory), *r.Options.LatitudeDeg));
    else
        row("Theory", "n/a (no --latitude given)");
    // The theoretical rate is taken as exact, so the ratio's error is the corrected rate's error
    // over its size. A ratio exists only with a theory other than 0, which makes both the access
    // and the division valid.
    if (r.Ratio)
        row("Ratio", fmt::format("{:.4f} \u00b1 {:.4f} (corrected / theory)", *r.Ratio,
                                 r.Corrected.StdError / std::abs(*r.Theory)));
    else
        row("Ratio", r.Theory ? "n/a (no turning at the equator)" : "n/a");
    // AnalyseRun looks for an implied latitude only when none was given, so this row appears only
    // then.
    if (!r.Theory) {
        if (r.Implied)
            row("Latitude", FormatLatitude(*r.Implied) + " (implied by the corrected rate)");
        else
            row("Latitude", "none: the corrected rate exceeds the Earth's 15.041 deg/h");
    }
    row("Suspension", SuspensionText(r.Suspension));
    row("Sense", std::string(SenseText(r.Fit.Rate)));
    if (r.Windows.empty()) {
        row("Window rates", fmt::format("n/a (no {:g} h window in this run)", r.Options.WindowHours));
    } else {
        // Rates are compared with their sign, so for a clockwise run the minimum is the fastest
        // turn: -11.5 comes before -10.8.
        auto [lo, hi] =
            std::minmax_element(r.Windows.begin(), r.Windows.end(),
                                [](const WindowRate& a, const WindowRate& b) { return a.Rate < b.Rate; });
        row("Window rates", fmt::format("{} windows of {:g} h", r.Windows.size(), r.Options.WindowHours));
        row("Window min", fmt::format("{} (error {}) {}", FormatRate(lo->Rate), FormatError(lo->StdError),
                                      FormatRange(lo->FromMs, lo->ToMs)));
        row("Window max", fmt::format("{} (error {}) {}", FormatRate(hi->Rate), FormatError(hi->StdError),
                                      FormatRange(hi->FromMs, hi->ToMs)));
    }
    return s;
}

// A short form for one line of output, stamped with the time of the run's last record instead of
// the current time.
std::string FormatOneLine(const Report& r) {
    std::string line =
        fmt::format("{}  {} records over {}  rate {}  Airy {:+.3f} deg/h  corrected {}", FormatTime(r.ToMs),
                    r.RecordCount, FormatDuration(r.ToMs - r.FromMs), PlusMinus(r.Fit.Rate, r.Fit.StdError),
                    r.Airy.Rate, PlusMinus(r.Corrected.Rate, r.Corrected.StdError));
    // The ratio needs a given latitude and the implied one its absence, so at most one is added.
    // At the equator, or when the rate is too high for a latitude, the line ends without either.
    if (r.Ratio)
        line += fmt::format("  ratio {:.4f}", *r.Ratio);
    else if (r.Implied)
        line += "  latitude " + FormatLatitude(*r.Implied);
    return line;
}

} // namespace report
