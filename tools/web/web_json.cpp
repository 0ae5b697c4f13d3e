// JSON of the state, records, chart series and event lines, built with nlohmann::json.
#include "web_json.h"

#include "report_csv.h"
#include "report_text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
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
    // The record keeps the column's raw count; Quantity scales it to the unit. A column the record
    // lacks has already left as none, so a missing reading never turns into a 0.
    return record::Quantity(c, static_cast<double>(*v));
}

// Seconds from 1970-01-01 to 2000-01-01 UTC, 10957 days of 86400 s. The times here count
// milliseconds from 2000, so this is what moves them to the Unix epoch.
constexpr int64_t UnixSecondsAt2000 = 946684800;

} // namespace

// The epoch is added in whole milliseconds and divided once, so the sum itself loses nothing: 1500
// becomes 946684801.5.
double UnixSeconds(int64_t utcMs) {
    return static_cast<double>(utcMs + UnixSecondsAt2000 * 1000) / 1000;
}

namespace {

// Seconds for the chart's time axis: the zone's wall-clock time taken as if it were UTC, as the charts
// show it. One division of the whole milliseconds, so the double is the nearest to them and prints with
// three decimals at most.
JsonValue AxisSeconds(int64_t utcMs, const run::LocalClock& zone) {
    // With a zone one hour ahead of UTC, utcMs 0 gives 946688400, an hour more than UnixSeconds
    // gives. These values are for the axis only: they are not instants and must not be read back
    // as UTC.
    return NumberJson(static_cast<double>(utcMs + zone.OffsetAt(utcMs) + UnixSecondsAt2000 * 1000) / 1000);
}

// A chart's value to six significant digits, all it needs: the double nearest to them prints short.
JsonValue Significant(double v) {
    // Printed and parsed back: 12.3456789 becomes "12.3457" and then the double 12.3457, which the
    // library writes as short. Should the parse fail, rounded still holds v; a value that is not
    // finite ends as null in NumberJson.
    const std::string text = fmt::format("{:.6g}", v);
    double rounded = v;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return NumberJson(rounded);
}

} // namespace

// Shifts the instant by the zone's offset and splits the result into calendar fields, so the
// digits are wall-clock time and the suffix says how far they are from UTC. The sign is taken from
// the offset and the minutes from its absolute value: -12600 s gives 210 minutes, written
// "-03:30".
std::string Rfc3339(int64_t utcMs, const run::LocalClock& zone) {
    const int64_t offset = zone.OffsetAt(utcMs) / 1000, minutes = std::abs(offset) / 60;
    const stamps::Civil c = stamps::ToCivil(utcMs + offset * 1000);
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}{}{:02d}:{:02d}", c.Year, c.Month,
                       c.Day, c.Hour, c.Minute, c.Second, c.Milli, offset < 0 ? '-' : '+', minutes / 60,
                       minutes % 60);
}

// Cuts the text into date, time, fraction and offset, checks the last two here and leaves date and
// time to ParseIso. Text that fits no form gives none; the checks before each conversion keep
// std::stoi from throwing on a caller's input.
std::optional<int64_t> ParseTime(std::string_view text, const run::LocalClock& zone) {
    // DATE[(T| )HH:MM[:SS][.FRACTION][Z|(+|-| )HH:MM]]
    auto digits = [](std::string_view t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Ten characters are the date alone, which the substr calls below rely on; the upper bound
    // turns away overlong input early.
    if (text.size() > 64 || text.size() < 10)
        return std::nullopt;
    std::string_view rest = text.substr(10);
    std::string iso(text.substr(0, 10));
    std::string_view fraction, offset;
    if (!rest.empty()) {
        if (rest[0] != 'T' && rest[0] != ' ')
            return std::nullopt;
        // A colon at index 6 of "T07:04:09" means seconds follow, so the time takes 9 characters;
        // "T07:04" takes 6.
        const size_t time = rest.size() >= 9 && rest[6] == ':' ? 9 : 6;
        if (rest.size() < time)
            return std::nullopt;
        // The separator is always written as "T", so ParseIso sees one form whether the caller
        // sent "T" or a blank.
        iso += "T" + std::string(rest.substr(1, time - 1));
        rest.remove_prefix(time);
        if (!rest.empty() && rest[0] == '.') {
            // The search starts after the point and gives npos when digits run to the end; min
            // turns that into the length, so n covers the point and its digits.
            const size_t n = std::min(rest.find_first_not_of("0123456789", 1), rest.size());
            fraction = rest.substr(1, n - 1);
            if (fraction.empty() || fraction.size() > 9)
                return std::nullopt;
            rest.remove_prefix(n);
        }
        offset = rest;
        // Whatever is left must be nothing, Z or a signed HH:MM, so trailing text is refused.
        // Comparing as text with "23" and "59" works because both sides are two digits by then.
        // This bool hides the zone parameter inside the block only.
        const bool zone = offset.empty() || offset == "Z" || offset == "z" ||
                          (offset.size() == 6 && (offset[0] == '+' || offset[0] == '-' || offset[0] == ' ') &&
                           digits(offset.substr(1, 2)) && offset[3] == ':' && digits(offset.substr(4, 2)) &&
                           offset.substr(1, 2) <= "23" && offset.substr(4, 2) <= "59");
        if (!zone)
            return std::nullopt;
    }
    const std::optional<int64_t> wall = ParseIso(iso);
    if (!wall)
        return std::nullopt;
    // Padding with zeros and cutting to three digits gives milliseconds: "3" becomes 300 and
    // "123456" becomes 123, cut and not rounded.
    const int64_t ms = fraction.empty() ? 0 : std::stoi((std::string(fraction) + "00").substr(0, 3));
    // Without an offset the time is the zone's wall clock and the zone must convert it. With Z or
    // an offset the text names the instant by itself and the zone plays no part.
    if (offset.empty()) {
        std::optional<int64_t> none;
        return zone.ToUtc(*wall + ms, none);
    }
    // The instant it names.
    int64_t offsetSeconds = 0;
    // East of UTC is positive and is subtracted below: 07:04:09+01:00 is 06:04:09 UTC. Only "-"
    // makes it negative, so a blank counts as "+".
    if (offset != "Z" && offset != "z")
        offsetSeconds = (offset[0] == '-' ? -1 : 1) * (std::stoi(std::string(offset.substr(1, 2))) * 3600 +
                                                       std::stoi(std::string(offset.substr(4, 2))) * 60);
    return *wall + ms - offsetSeconds * 1000;
}

std::string JsonText(const JsonValue& json) {
    // An indent of -1 puts it all on one line, and false leaves valid non-ASCII characters
    // unescaped. The library's default handler would throw on bytes that are not UTF-8, so one odd
    // log line could fail a whole answer.
    return json.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

std::string JsonString(std::string_view text) {
    return JsonText(std::string(text));
}

// Below 2^53 a whole double converts to int64_t exactly, so 52.0 is written 52 and 52.5 stays a
// double. The size test comes before the cast because casting a double beyond the integer's range
// is undefined.
JsonValue NumberJson(std::optional<double> value) {
    if (!value || !std::isfinite(*value))
        return nullptr;
    // The library would write a whole double as "52.0".
    if (std::abs(*value) < 0x1p53 && std::trunc(*value) == *value)
        return static_cast<int64_t>(*value);
    return *value;
}

std::string JsonNumber(std::optional<double> value) {
    return JsonText(NumberJson(value));
}

// Each reading is none on its own account, so a record with a temperature but no angle still shows
// the temperature. Status is carried as a number like the rest and comes out whole through
// NumberJson.
Readings ReadingsOf(const Record& r) {
    Readings x;
    x.AngleDeg = Value(r, Column::Angle);
    x.AmplitudeMm = Value(r, Column::ARim);
    // The minor axis as the report takes it.
    x.MinorMm = run::ToSample(r).MinorOrShortMm();
    x.TemperatureC = Value(r, Column::Temp);
    x.HumidityPct = Value(r, Column::Hygro);
    x.PressureHpa = Value(r, Column::Baro);
    x.Status = Value(r, Column::Stat);
    return x;
}

// Starts from the theory's rate and replaces it only when the run's final rate is known and does
// not disagree. With neither a usable run nor a theory, Rate stays empty.
VisitorsRate RateForVisitors(const RunReport* a, std::optional<double> theory) {
    VisitorsRate v;
    v.Rate = theory;
    if (!a)
        return v;
    // The run's answer and its check against the theory, as the report states them.
    const report::FinalRate& f = a->Final;
    // Without a theory the check is None whatever the report holds, so a known measured rate is
    // then shown unchecked.
    v.Check = theory ? f.Check : TheoryCheck::None;
    if (f.Known() && v.Check != TheoryCheck::Disagrees) {
        v.Rate = f.Rate;
        v.Measured = true;
    }
    return v;
}

std::string_view LinkName(const Snapshot& s) {
    // The console's word on its link first; a log that stopped without one is no data.
    if (s.Link == LinkState::Lost)
        return LinkNames[1];
    // The indexes here rely on the order of LinkNames. Unknown has no case of its own: with a last
    // record and no no_data alert it reads as "talking".
    if (s.Link == LinkState::Off)
        return LinkNames[2];
    // Nothing read yet (an empty or missing folder) is no data, not a console that talks.
    const bool noData = !s.Last || std::any_of(s.Alerts.begin(), s.Alerts.end(),
                                               [](const Alert& x) { return x.Kind == NoDataKind; });
    return noData ? LinkNames[3] : LinkNames[0];
}

namespace {

// The JSON key of each reading and where it is kept. The members come out in this order, and a
// reading added to Readings appears in the answers only once it has a row here.
constexpr std::pair<const char*, std::optional<double> Readings::*> ReadingMembers[] = {
    {"angle_deg", &Readings::AngleDeg},
    {"amplitude_mm", &Readings::AmplitudeMm},
    {"minor_mm", &Readings::MinorMm},
    {"temperature_c", &Readings::TemperatureC},
    {"humidity_pct", &Readings::HumidityPct},
    {"pressure_hpa", &Readings::PressureHpa},
    {"status", &Readings::Status}};

// Writes every key, with null for a missing reading, so a reader finds the same members in each
// document.
void SetReadings(JsonValue& out, const Readings& x) {
    for (const auto& [name, member] : ReadingMembers)
        out[name] = NumberJson(x.*member);
}

JsonValue Time(std::optional<int64_t> utcMs, const run::LocalClock& zone) {
    return utcMs ? JsonValue(Rfc3339(*utcMs, zone)) : JsonValue(nullptr);
}

} // namespace

JsonValue RecordJson(const Record& r, const run::LocalClock& zone) {
    JsonValue out;
    out["time"] = Rfc3339(r.TimeMs, zone);
    SetReadings(out, ReadingsOf(r));
    return out;
}

// Builds the whole state from one snapshot. Until there is an analysis the pointer a is null: the
// keys are still there, the values taken from it are null, and "waiting" carries the snapshot's
// text instead. Zone is dereferenced without a test and must be set.
std::string StateJson(const Snapshot& s) {
    const RunReport* a = s.Analysis.get();
    const run::LocalClock& zone = *s.Zone;
    std::optional<double> age;
    if (s.Last)
        age = static_cast<double>(s.NowMs - s.Last->TimeMs) / 1000;
    // Only a lost or switched-off link gives its start time; for the other states link_since is
    // null.
    const bool linkSince = s.Link == LinkState::Lost || s.Link == LinkState::Off;
    JsonValue out;
    out["records"] = s.Records;
    out["first_record"] = Time(s.FirstMs, zone);
    out["last_record"] = Time(s.Last ? std::optional(s.Last->TimeMs) : std::nullopt, zone);
    out["age_s"] = NumberJson(age);
    // Follows LinkName and not the alerts directly, so it is false while the link is lost or off,
    // even if a no_data alert stands.
    out["no_data"] = LinkName(s) == LinkNames[3];
    out["link"] = LinkName(s);
    out["link_since"] = Time(linkSince ? std::optional(s.LinkSinceMs) : std::nullopt, zone);
    out["off_since_start"] = s.OffSinceStart;
    out["now"] = Rfc3339(s.NowMs, zone);
    out["time_zone"] = zone.Name();
    // An interval of 0 means none is known and becomes null; 2500 ms gives 2.5.
    out["interval_s"] = NumberJson(s.IntervalMs > 0 ? std::optional(s.IntervalMs / 1000) : std::nullopt);
    // Without a record its values are null and there is no time.
    if (s.Last)
        out["time"] = Rfc3339(s.Last->TimeMs, zone);
    SetReadings(out, s.Last ? ReadingsOf(*s.Last) : Readings{});
    out["turn_deg"] = NumberJson(s.TurnDeg);
    out["turn_since"] = Time(s.TurnFromMs, zone);
    auto rate = [&](const RateFit* f) { return f ? std::optional(f->Rate) : std::nullopt; };
    // The ordered object keeps its members in a vector, so adding a key to out may move them and
    // leave this reference dangling. Finish with rates before the next out[...] is set; the same
    // goes for latitude, bits and alerts below.
    JsonValue& rates = out["rate_deg_per_h"];
    rates["measured"] = NumberJson(rate(a ? &a->Fit : nullptr));
    rates["error"] = NumberJson(a ? std::optional(a->Fit.StdError) : std::nullopt);
    rates["airy"] = NumberJson(rate(a ? &a->Airy : nullptr));
    rates["corrected"] = NumberJson(rate(a ? &a->Corrected : nullptr));
    rates["corrected_error"] = NumberJson(a ? std::optional(a->Corrected.StdError) : std::nullopt);
    const std::optional<double> theory =
        s.LatitudeGiven ? std::optional(TheoreticalRate(*s.LatitudeGiven)) : std::nullopt;
    const report::FinalRate* f = a ? &a->Final : nullptr;
    // Picks one double of the final rate by member pointer, or none without an analysis. Known()
    // is not asked here, unlike in RateForVisitors.
    auto final = [&](double report::FinalRate::*m) { return f ? std::optional(f->*m) : std::nullopt; };
    rates["final"] = NumberJson(final(&report::FinalRate::Rate));
    rates["final_stat"] = NumberJson(final(&report::FinalRate::Stat));
    rates["final_sys"] = NumberJson(final(&report::FinalRate::Sys));
    rates["final_error"] = NumberJson(final(&report::FinalRate::Total));
    rates["theory"] = NumberJson(theory);
    const VisitorsRate visitors = RateForVisitors(a, theory);
    rates["theory_check"] = visitors.Check == TheoryCheck::None
                                ? JsonValue(nullptr)
                                : JsonValue(TheoryCheckNames[static_cast<size_t>(visitors.Check)]);
    // The decimals that give each error two significant digits, as the report rounds.
    if (a)
        rates["decimals"] = {{"measured", report::DecimalsFor(a->Fit.StdError)},
                             {"airy", report::DecimalsFor(a->Airy.StdError)},
                             {"corrected", report::DecimalsFor(a->Corrected.StdError)},
                             {"final", report::DecimalsFor(a->Final.Total)}};
    else
        rates["decimals"] = nullptr;
    // The latitude the final rate implies, with its total error (given a latitude or not).
    const Latitude* implied = f && f->Implied ? &*f->Implied : nullptr;
    // The given latitude comes from the snapshot and the implied one from the run, so either can
    // be null without the other.
    JsonValue& latitude = out["latitude_deg"];
    latitude["given"] = NumberJson(s.LatitudeGiven);
    latitude["implied"] = NumberJson(implied ? std::optional(implied->Degrees) : std::nullopt);
    latitude["error"] = NumberJson(implied ? std::optional(implied->Error()) : std::nullopt);
    latitude["stat"] = NumberJson(implied ? std::optional(implied->Stat) : std::nullopt);
    latitude["sys"] = NumberJson(implied ? std::optional(implied->Sys) : std::nullopt);
    latitude["decimals"] = implied ? JsonValue(report::DecimalsFor(implied->Error())) : JsonValue(nullptr);
    out["visitors"] = {{"rate_deg_per_h", NumberJson(visitors.Rate)}, {"measured", visitors.Measured}};
    out["start_angle_deg"] = NumberJson(s.StartAngleDeg);
    out["window_h"] = NumberJson(s.WindowHours);
    out["waiting"] = a ? JsonValue(nullptr) : JsonValue(s.Waiting);
    out["folder_problem"] = s.FolderProblem.empty() ? JsonValue(nullptr) : JsonValue(s.FolderProblem);
    out["set_point_mm"] = NumberJson(s.SetPointMm);
    // Set to an array first so that an empty list is written as [] and not null.
    JsonValue& bits = out["status_bits"] = JsonValue::array();
    for (const record::StatusBit& b : record::StatusBits)
        bits.push_back(
            {{"name", b.Lamp}, {"mask", b.Mask}, {"meaning", b.Meaning}, {"abnormal", b.Abnormal}});
    // An alert holds no severity of its own; it is looked up from the kind each time.
    JsonValue& alerts = out["alerts"] = JsonValue::array();
    for (const Alert& x : s.Alerts)
        alerts.push_back({{"kind", x.Kind},
                          {"severity", SeverityName(SeverityOf(x.Kind))},
                          {"since", Rfc3339(x.SinceMs, zone)},
                          {"text", x.Text}});
    return JsonText(out);
}

namespace {

// Min and max of each bucket, in time order, so a spike survives the reduction.
class Reducer {
public:
    // The span is at least 1 so that Add cannot divide by zero when from equals to, and there is
    // at least one bucket.
    Reducer(int64_t from, int64_t to, int buckets)
        : from_(from), span_(std::max<int64_t>(1, to - from)), buckets_(std::max(1, buckets)) {}
    // Samples must come in time order: a change of index closes the bucket for good, and only the
    // current one is held.
    void Add(int64_t t, double v) {
        // Multiplies before dividing to keep the integer arithmetic exact: over 0 to 1000 with 4
        // buckets, 250 falls in bucket 1 and 999 in bucket 3.
        const auto b = static_cast<int>((t - from_) * buckets_ / span_);
        if (b != bucket_)
            Close();
        bucket_ = b;
        // The first sample of a bucket sets both ends, since has_ is false then. The strict
        // comparisons keep the earliest of equal values.
        if (!has_ || v < lo_.second)
            lo_ = {t, v};
        if (!has_ || v > hi_.second)
            hi_ = {t, v};
        has_ = true;
    }
    // Closes the last bucket, which no later sample has done, then writes parallel arrays. The fit
    // is evaluated at the kept times, so all arrays have the same length and share t.
    JsonValue Points(const RunReport* fit, const run::LocalClock& zone) {
        Close();
        JsonValue t = JsonValue::array(), v = JsonValue::array(), f = JsonValue::array();
        for (const auto& [ms, value] : points_) {
            t.push_back(AxisSeconds(ms, zone));
            v.push_back(Significant(value));
            if (fit)
                f.push_back(Significant(fit->Fit.At(ms)));
        }
        JsonValue out{{"t", std::move(t)}, {"v", std::move(v)}};
        if (fit)
            out["fit"] = std::move(f);
        return out;
    }

private:
    void Close() {
        if (!has_)
            return;
        // One sample, or samples all equal, give a single point. Otherwise the earlier extreme
        // goes first: 5, 9, 2 at times 10, 20, 30 give 9 at 20, then 2 at 30.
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
    // No real bucket yet; the first Add then calls Close, which does nothing while has_ is false.
    int bucket_ = -1;
    bool has_ = false;
    std::pair<int64_t, double> lo_, hi_;
    std::vector<std::pair<int64_t, double>> points_;
};

} // namespace

std::string SeriesJson(const SeriesView& samples, const RunReport* analysis, int64_t fromMs, int64_t toMs,
                       int points, const run::LocalClock& zone) {
    // A bucket gives up to two points, its minimum and maximum, so 600 points make 300 buckets.
    const int buckets = std::max(1, points / 2);
    Reducer angle(fromMs, toMs, buckets), amplitude(fromMs, toMs, buckets), temp(fromMs, toMs, buckets);
    for (auto it = SeriesView::Iterator(&samples, samples.LowerBound(fromMs));
         it != samples.end() && it->TimeMs <= toMs; ++it) {
        // Samples without an angle leave only the angle series; each series therefore carries its
        // own times.
        if (it->Has(Sample::HasAngle))
            angle.Add(it->TimeMs, it->Degrees());
        amplitude.Add(it->TimeMs, it->ARim);
        temp.Add(it->TimeMs, record::Quantity(Column::Temp, it->Temp));
    }
    JsonValue t = JsonValue::array(), measured = JsonValue::array(), corrected = JsonValue::array(),
              airy = JsonValue::array();
    if (analysis) {
        // Windows slide by a record: every k-th of them is enough for the chart.
        const auto& ws = analysis->Windows;
        // A window's rate is drawn at its middle, and the middle also decides whether the window
        // lies in the range.
        const auto mid = [](const WindowRate& w) { return w.FromMs + (w.ToMs - w.FromMs) / 2; };
        const auto inside = std::count_if(ws.begin(), ws.end(),
                                          [&](const auto& w) { return mid(w) >= fromMs && mid(w) <= toMs; });
        // With 3000 windows in range and 600 points every 5th is taken; with fewer windows than
        // points the step is 1 and all are.
        const size_t step = static_cast<size_t>(std::max<int64_t>(1, inside / std::max(1, points)));
        size_t k = 0;
        for (const WindowRate& w : ws) {
            // k counts only windows in range, because || stops before k++ for the others; the
            // first one in range is therefore always drawn.
            if (mid(w) < fromMs || mid(w) > toMs || k++ % step != 0)
                continue;
            t.push_back(AxisSeconds(mid(w), zone));
            measured.push_back(Significant(w.Rate));
            corrected.push_back(Significant(w.Corrected));
            airy.push_back(Significant(w.Airy));
        }
    }
    JsonValue out;
    out["from"] = Rfc3339(fromMs, zone);
    out["to"] = Rfc3339(toMs, zone);
    out["angle"] = angle.Points(analysis, zone);
    out["amplitude"] = amplitude.Points(nullptr, zone);
    out["temperature"] = temp.Points(nullptr, zone);
    // Without an analysis these four are empty arrays, not null.
    out["rates"] = {{"t", std::move(t)},
                    {"measured", std::move(measured)},
                    {"corrected", std::move(corrected)},
                    {"airy", std::move(airy)}};
    return JsonText(out);
}

std::optional<std::string> SeriesCsv(const SeriesView& samples, int64_t fromMs, int64_t toMs, size_t maxLines,
                                     const run::LocalClock& zone) {
    // toMs + 1 makes the end inclusive: a sample stamped exactly toMs is still written. The count
    // is known from the two indexes, so a range that is too long is refused before any text is
    // built.
    const size_t from = samples.LowerBound(fromMs), to = samples.LowerBound(toMs + 1);
    if (to - from > maxLines)
        return std::nullopt;
    // The report's columns for the records, times as the server writes them; fitted 0 for a settling
    // record (the console's averages not yet filled) and one without an angle, as the report fits them.
    std::string out = report::SampleCsvHeader(true);
    out += report::CsvLineEnd;
    // 72 bytes a line is an estimate to spare reallocations; longer lines still fit, as the string
    // grows.
    out.reserve(out.size() + (to - from) * 72);
    for (size_t i = from; i < to; ++i) {
        report::AppendSampleCsv(out, Rfc3339(samples[i].TimeMs, zone), samples[i],
                                samples.Fitted(samples[i]));
        out += report::CsvLineEnd;
    }
    return out;
}

// Severity and operator are worked out from the fact as the answer is made. The text is the log
// line as it was kept; JsonText deals with bytes that are not UTF-8.
JsonValue EventJson(const run::Event& e, const run::LocalClock& zone) {
    JsonValue out;
    out["seq"] = e.Seq;
    out["time"] = Time(e.Fact.TimeMs, zone);
    out["file"] = e.File;
    out["kind"] = run::KindName(e.Fact.Kind);
    out["operator"] = run::IsOperatorAction(e.Fact);
    out["severity"] = run::SeverityName(run::MeaningOf(e.Fact.Kind).Level);
    out["text"] = e.Fact.Line;
    return out;
}

} // namespace web
