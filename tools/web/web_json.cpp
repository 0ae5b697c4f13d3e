// JSON of the state, records, chart series and event lines, written by hand: flat and few.
#include "web_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace web {

namespace {

// The column's quantity in its unit.
std::optional<double> Value(const Record& r, Column c) {
    const auto v = r.Value(c);
    if (!v)
        return std::nullopt;
    return record::Quantity(c, static_cast<double>(*v));
}

// Seconds for the chart's time axis: the stamp's wall-clock time taken as if it were UTC.
double AxisSeconds(int64_t timeMs) {
    return static_cast<double>(timeMs) / 1000 + 946684800.0;
}

constexpr int64_t UnixSecondsAt2000 = 946684800;

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// This machine's UTC offset at a wall-clock stamp, in seconds.
int64_t LocalOffsetSeconds(int64_t stampMs) {
    const stamps::Civil c = stamps::ToCivil(stampMs);
    std::tm t{};
    t.tm_year = c.Year - 1900;
    t.tm_mon = static_cast<int>(c.Month) - 1;
    t.tm_mday = static_cast<int>(c.Day);
    t.tm_hour = c.Hour;
    t.tm_min = c.Minute;
    t.tm_sec = c.Second;
    t.tm_isdst = -1;
    return FloorDiv(stampMs, 1000) + UnixSecondsAt2000 - static_cast<int64_t>(std::mktime(&t));
}

} // namespace

std::string Rfc3339(int64_t stampMs) {
    const stamps::Civil c = stamps::ToCivil(stampMs);
    const int64_t offset = LocalOffsetSeconds(stampMs), minutes = std::abs(offset) / 60;
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}{}{:02d}:{:02d}", c.Year, c.Month,
                       c.Day, c.Hour, c.Minute, c.Second, c.Milli, offset < 0 ? '-' : '+', minutes / 60,
                       minutes % 60);
}

std::optional<int64_t> ParseTime(std::string_view text) {
    // DATE[(T| )HH:MM[:SS][.FRACTION][Z|(+|-| )HH:MM]]
    auto digits = [](std::string_view t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (text.size() > 64 || text.size() < 10)
        return std::nullopt;
    std::string_view rest = text.substr(10);
    std::string iso(text.substr(0, 10));
    std::string_view fraction, offset;
    if (!rest.empty()) {
        if (rest[0] != 'T' && rest[0] != ' ')
            return std::nullopt;
        const size_t time = rest.size() >= 9 && rest[6] == ':' ? 9 : 6;
        if (rest.size() < time)
            return std::nullopt;
        iso += "T" + std::string(rest.substr(1, time - 1));
        rest.remove_prefix(time);
        if (!rest.empty() && rest[0] == '.') {
            const size_t n = std::min(rest.find_first_not_of("0123456789", 1), rest.size());
            fraction = rest.substr(1, n - 1);
            if (fraction.empty() || fraction.size() > 9)
                return std::nullopt;
            rest.remove_prefix(n);
        }
        offset = rest;
        const bool zone = offset.empty() || offset == "Z" || offset == "z" ||
                          (offset.size() == 6 && (offset[0] == '+' || offset[0] == '-' || offset[0] == ' ') &&
                           digits(offset.substr(1, 2)) && offset[3] == ':' && digits(offset.substr(4, 2)));
        if (!zone)
            return std::nullopt;
    }
    const std::optional<int64_t> wall = ParseIso(iso);
    if (!wall)
        return std::nullopt;
    const int64_t ms = fraction.empty() ? 0 : std::stoi((std::string(fraction) + "00").substr(0, 3));
    if (offset.empty())
        return *wall + ms;
    // The instant it names, then this machine's wall clock at that instant.
    int64_t offsetSeconds = 0;
    if (offset != "Z" && offset != "z")
        offsetSeconds = (offset[0] == '-' ? -1 : 1) * (std::stoi(std::string(offset.substr(1, 2))) * 3600 +
                                                       std::stoi(std::string(offset.substr(4, 2))) * 60);
    const auto unix = static_cast<time_t>(*wall / 1000 + UnixSecondsAt2000 - offsetSeconds);
    std::tm local{};
    if (!::localtime_r(&unix, &local))
        return std::nullopt;
    const std::optional<int64_t> at = stamps::FromCivil(stamps::Civil{
        local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
        local.tm_hour, local.tm_min, std::min(local.tm_sec, 59)});
    if (!at)
        return std::nullopt;
    return *at + ms;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\')
                out += {'\\', static_cast<char>(c)};
            else if (c < 0x20 || c == 0x7f)
                out += fmt::format("\\u{:04x}", c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A whole, shortest UTF-8 sequence is kept as it is.
        const size_t len = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
        bool ok = len > 0 && i + len <= text.size();
        for (size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        if (ok && len == 3) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            ok = !(c == 0xe0 && c1 < 0xa0) && !(c == 0xed && c1 >= 0xa0);
        }
        if (ok && len == 4) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            ok = !(c == 0xf0 && c1 < 0x90) && !(c == 0xf4 && c1 >= 0x90);
        }
        if (ok) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out += "\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

std::string JsonNumber(std::optional<double> value) {
    if (!value || !std::isfinite(*value))
        return "null";
    return fmt::format("{}", *value);
}

Readings ReadingsOf(const Record& r) {
    Readings x;
    x.AngleDeg = Value(r, Column::Angle);
    x.AmplitudeMm = Value(r, Column::ARim);
    const auto ax = Value(r, Column::AmplX), ay = Value(r, Column::AmplY), px = Value(r, Column::AnglX),
               py = Value(r, Column::AnglY);
    if (ax && ay && px && py && x.AmplitudeMm)
        x.MinorMm = MinorFromHarmonics_mm(*ax, *ay, *px, *py, *x.AmplitudeMm);
    if (!x.MinorMm)
        x.MinorMm = Value(r, Column::Short);
    x.TemperatureC = Value(r, Column::Temp);
    x.HumidityPct = Value(r, Column::Hygro);
    x.PressureHpa = Value(r, Column::Baro);
    x.Status = Value(r, Column::Stat);
    return x;
}

std::string_view LinkName(const Snapshot& s) {
    // The console's word on its link first; a log that stopped without one is no data.
    if (s.Link == LinkState::Lost)
        return LinkNames[1];
    if (s.Link == LinkState::Off)
        return LinkNames[2];
    const bool noData =
        std::any_of(s.Alerts.begin(), s.Alerts.end(), [](const Alert& x) { return x.Kind == NoDataKind; });
    return noData ? LinkNames[3] : LinkNames[0];
}

std::string RecordMembers(const Record& r) {
    const Readings x = ReadingsOf(r);
    return fmt::format(
        "\"time\":{},\"angle_deg\":{},\"amplitude_mm\":{},\"minor_mm\":{},\"temperature_c\":{},"
        "\"humidity_pct\":{},\"pressure_hpa\":{},\"status\":{}",
        JsonString(Rfc3339(r.TimeMs)), JsonNumber(x.AngleDeg), JsonNumber(x.AmplitudeMm),
        JsonNumber(x.MinorMm), JsonNumber(x.TemperatureC), JsonNumber(x.HumidityPct),
        JsonNumber(x.PressureHpa), JsonNumber(x.Status));
}

std::string StateJson(const Snapshot& s) {
    const RunReport* a = s.Analysis.get();
    std::optional<double> age;
    if (s.Last)
        age = static_cast<double>(s.NowMs - s.Last->TimeMs) / 1000;
    const bool noData = LinkName(s) == LinkNames[3];
    std::string out = "{";
    out += fmt::format("\"records\":{},\"first_record\":{},\"last_record\":{},\"age_s\":{},\"no_data\":{},",
                       s.Records, s.FirstMs ? JsonString(Rfc3339(*s.FirstMs)) : "null",
                       s.Last ? JsonString(Rfc3339(s.Last->TimeMs)) : "null", JsonNumber(age),
                       noData ? "true" : "false");
    const bool linkSince = s.Link == LinkState::Lost || s.Link == LinkState::Off;
    out += fmt::format("\"link\":\"{}\",\"link_since\":{},", LinkName(s),
                       linkSince ? JsonString(Rfc3339(s.LinkSinceMs)) : "null");
    out += fmt::format("\"now\":{},\"interval_s\":{},", JsonString(Rfc3339(s.NowMs)),
                       JsonNumber(s.IntervalMs > 0 ? std::optional(s.IntervalMs / 1000) : std::nullopt));
    if (s.Last)
        out += RecordMembers(*s.Last) + ",";
    else
        out += "\"angle_deg\":null,\"amplitude_mm\":null,\"minor_mm\":null,\"temperature_c\":null,"
               "\"humidity_pct\":null,\"pressure_hpa\":null,\"status\":null,";
    out += fmt::format("\"turn_deg\":{},", JsonNumber(s.TurnDeg));
    auto rate = [&](const RateFit* f) { return f ? std::optional(f->Rate) : std::nullopt; };
    out += fmt::format(
        "\"rate_deg_per_h\":{{\"measured\":{},\"error\":{},\"airy\":{},\"corrected\":{},"
        "\"corrected_error\":{},\"theory\":{}}},",
        JsonNumber(rate(a ? &a->Fit : nullptr)),
        JsonNumber(a ? std::optional(a->Fit.StdError) : std::nullopt),
        JsonNumber(rate(a ? &a->Airy : nullptr)), JsonNumber(rate(a ? &a->Corrected : nullptr)),
        JsonNumber(a ? std::optional(a->Corrected.StdError) : std::nullopt),
        JsonNumber(s.LatitudeGiven ? std::optional(TheoreticalRate(*s.LatitudeGiven)) : std::nullopt));
    // The report gives the implied latitude only without a given one; the page shows both.
    std::optional<Latitude> implied;
    if (a)
        implied = a->Implied ? a->Implied : ImpliedLatitude(a->Corrected.Rate, a->Corrected.StdError);
    out += fmt::format("\"latitude_deg\":{{\"given\":{},\"implied\":{},\"error\":{}}},",
                       JsonNumber(s.LatitudeGiven),
                       JsonNumber(implied ? std::optional(implied->Degrees) : std::nullopt),
                       JsonNumber(implied ? std::optional(implied->Error()) : std::nullopt));
    out +=
        fmt::format("\"waiting\":{},\"set_point_mm\":{},", a ? "null" : JsonString(s.Waiting), s.SetPointMm);
    out += "\"status_bits\":[";
    for (const record::StatusBit& b : record::StatusBits)
        out += fmt::format("{}{{\"name\":{},\"mask\":{},\"meaning\":{},\"abnormal\":{}}}",
                           &b == record::StatusBits.data() ? "" : ",", JsonString(b.Lamp), b.Mask,
                           JsonString(b.Meaning), b.Abnormal);
    out += "],\"alerts\":[";
    for (size_t i = 0; i < s.Alerts.size(); ++i)
        out += fmt::format("{}{{\"kind\":{},\"severity\":\"{}\",\"since\":{},\"text\":{}}}", i ? "," : "",
                           JsonString(s.Alerts[i].Kind), SeverityName(SeverityOf(s.Alerts[i].Kind)),
                           JsonString(Rfc3339(s.Alerts[i].SinceMs)), JsonString(s.Alerts[i].Text));
    return out + "]}";
}

namespace {

// Min and max of each bucket, in time order, so a spike survives the reduction.
class Reducer {
public:
    Reducer(int64_t from, int64_t to, int buckets)
        : from_(from), span_(std::max<int64_t>(1, to - from)), buckets_(std::max(1, buckets)) {}
    void Add(int64_t t, double v) {
        const auto b = static_cast<int>((t - from_) * buckets_ / span_);
        if (b != bucket_)
            Close();
        bucket_ = b;
        if (!has_ || v < lo_.second)
            lo_ = {t, v};
        if (!has_ || v > hi_.second)
            hi_ = {t, v};
        has_ = true;
    }
    std::string Json(const RunReport* fit) {
        Close();
        std::string t, v, f;
        for (size_t i = 0; i < points_.size(); ++i) {
            const char* sep = i ? "," : "";
            t += fmt::format("{}{:.3f}", sep, AxisSeconds(points_[i].first));
            v += fmt::format("{}{:.6g}", sep, points_[i].second);
            if (fit)
                f += fmt::format("{}{:.6g}", sep, fit->Fit.At(points_[i].first));
        }
        return fmt::format("{{\"t\":[{}],\"v\":[{}]{}}}", t, v, fit ? ",\"fit\":[" + f + "]" : "");
    }

private:
    void Close() {
        if (!has_)
            return;
        if (lo_.first == hi_.first)
            points_.push_back(lo_);
        else if (lo_.first < hi_.first)
            points_.insert(points_.end(), {lo_, hi_});
        else
            points_.insert(points_.end(), {hi_, lo_});
        has_ = false;
    }
    int64_t from_, span_;
    int buckets_;
    int bucket_ = -1;
    bool has_ = false;
    std::pair<int64_t, double> lo_, hi_;
    std::vector<std::pair<int64_t, double>> points_;
};

} // namespace

std::string SeriesJson(const SeriesView& samples, const RunReport* analysis, int64_t fromMs, int64_t toMs,
                       int points) {
    const int buckets = std::max(1, points / 2);
    Reducer angle(fromMs, toMs, buckets), amplitude(fromMs, toMs, buckets), temp(fromMs, toMs, buckets);
    for (auto it = SeriesView::Iterator(&samples, samples.LowerBound(fromMs));
         it != samples.end() && it->TimeMs <= toMs; ++it) {
        if (it->Has(Sample::HasAngle))
            angle.Add(it->TimeMs, it->Degrees());
        amplitude.Add(it->TimeMs, it->ARim);
        temp.Add(it->TimeMs, record::Quantity(Column::Temp, it->Temp));
    }
    std::string t, measured, corrected, airy;
    if (analysis) {
        // Windows slide by a record: every k-th of them is enough for the chart.
        const auto& ws = analysis->Windows;
        const auto mid = [](const WindowRate& w) { return w.FromMs + (w.ToMs - w.FromMs) / 2; };
        const auto inside = std::count_if(ws.begin(), ws.end(),
                                          [&](const auto& w) { return mid(w) >= fromMs && mid(w) <= toMs; });
        const size_t step = static_cast<size_t>(std::max<int64_t>(1, inside / std::max(1, points)));
        size_t k = 0;
        for (const WindowRate& w : ws) {
            if (mid(w) < fromMs || mid(w) > toMs || k++ % step != 0)
                continue;
            const char* sep = t.empty() ? "" : ",";
            t += fmt::format("{}{:.3f}", sep, AxisSeconds(mid(w)));
            measured += fmt::format("{}{:.6g}", sep, w.Rate);
            corrected += fmt::format("{}{:.6g}", sep, w.Corrected);
            airy += fmt::format("{}{:.6g}", sep, w.Airy);
        }
    }
    return fmt::format("{{\"from\":{},\"to\":{},\"angle\":{},\"amplitude\":{},\"temperature\":{},"
                       "\"rates\":{{\"t\":[{}],\"measured\":[{}],\"corrected\":[{}],\"airy\":[{}]}}}}",
                       JsonString(Rfc3339(fromMs)), JsonString(Rfc3339(toMs)), angle.Json(analysis),
                       amplitude.Json(nullptr), temp.Json(nullptr), t, measured, corrected, airy);
}

std::optional<std::string> SeriesCsv(const SeriesView& samples, int64_t fromMs, int64_t toMs,
                                     size_t maxLines) {
    const size_t from = samples.LowerBound(fromMs), to = samples.LowerBound(toMs + 1);
    if (to - from > maxLines)
        return std::nullopt;
    // The angle unwrapped as the chart draws it; a value the record lacks is an empty field.
    std::string out = "time,angle_deg,amplitude_mm,minor_mm,temperature_c\r\n";
    out.reserve(out.size() + (to - from) * 64);
    for (size_t i = from; i < to; ++i) {
        const Sample& x = samples[i];
        const std::optional<double> minor = x.MinorOrShortMm();
        out += fmt::format("{},{},{},{},{}\r\n", Rfc3339(x.TimeMs),
                           x.Has(Sample::HasAngle) ? fmt::format("{}", x.Degrees()) : "", x.ARim,
                           minor ? fmt::format("{}", *minor) : "", record::Quantity(Column::Temp, x.Temp));
    }
    return out;
}

std::string EventJson(const run::Event& e) {
    return fmt::format("{{\"seq\":{},\"file\":{},\"kind\":{},\"text\":{}}}", e.Seq, JsonString(e.File),
                       JsonString(run::KindName(e.Fact.Kind)), JsonString(e.Fact.Line));
}

} // namespace web
