// /metrics by hand: a few gauges, each family's HELP and TYPE once, labels from fixed tables only.
#include "web_metrics.h"

#include "web_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace web {

namespace {

class Exposition {
public:
    // A family's samples: label text ("" or `kind="x"`) and value; a family without one is left out.
    void Gauge(std::string_view name, std::string_view help,
               const std::vector<std::pair<std::string, std::optional<double>>>& samples) {
        std::string lines;
        for (const auto& [labels, value] : samples)
            if (value && std::isfinite(*value))
                lines +=
                    fmt::format("pendulum_{}{} {}\n", name, labels.empty() ? "" : "{" + labels + "}", *value);
        if (lines.empty())
            return;
        out_ += fmt::format("# HELP pendulum_{} {}\n# TYPE pendulum_{} gauge\n{}", name, help, name, lines);
    }
    void Gauge(std::string_view name, std::string_view help, std::optional<double> value) {
        Gauge(name, help, {{"", value}});
    }
    std::string Text() && { return std::move(out_); }

private:
    std::string out_;
};

// In base units: a value divided by what one of its units holds (1000 mm in a metre).
std::optional<double> Per(std::optional<double> v, double per) {
    return v ? std::optional(*v / per) : std::nullopt;
}

} // namespace

std::string MetricsText(const Snapshot& s, size_t streams) {
    Exposition e;
    const RunReport* a = s.Analysis.get();
    e.Gauge("records", "Records read from the log folder.", static_cast<double>(s.Records));
    e.Gauge("last_record_age_seconds", "Seconds since the newest record's stamp.",
            s.Last ? std::optional(static_cast<double>(s.NowMs - s.Last->TimeMs) / 1000) : std::nullopt);
    e.Gauge("record_interval_seconds", "Median interval between records.",
            s.IntervalMs > 0 ? std::optional(s.IntervalMs / 1000) : std::nullopt);
    const std::string_view link = LinkName(s);
    std::vector<std::pair<std::string, std::optional<double>>> links;
    for (const std::string_view name : LinkNames)
        links.emplace_back(fmt::format("state=\"{}\"", name), name == link ? 1 : 0);
    e.Gauge("link_state", "What the console's link to the controller does: 1 for the current state.", links);
    std::vector<std::pair<std::string, std::optional<double>>> alerts;
    for (const AlertKind& k : AlertKinds) {
        const bool on =
            std::any_of(s.Alerts.begin(), s.Alerts.end(), [&](const Alert& x) { return x.Kind == k.Name; });
        alerts.emplace_back(fmt::format("kind=\"{}\",severity=\"{}\"", k.Name, SeverityName(k.Level)),
                            on ? 1 : 0);
    }
    e.Gauge("alert", "1 while an alert of the kind holds.", alerts);

    const Readings r = s.Last ? ReadingsOf(*s.Last) : Readings{};
    e.Gauge("angle_degrees", "The swing plane's angle in the newest record, -180 to 180.", r.AngleDeg);
    e.Gauge("turn_degrees", "The swing plane's turn since the run settled.", s.TurnDeg);
    auto rate = [&](const RateFit& f) { return std::optional(f.Rate); };
    e.Gauge("rate_degrees_per_hour", "The swing plane's rate of turn.",
            {{"source=\"measured\"", a ? rate(a->Fit) : std::nullopt},
             {"source=\"corrected\"", a ? rate(a->Corrected) : std::nullopt},
             {"source=\"airy\"", a ? rate(a->Airy) : std::nullopt},
             {"source=\"theory\"",
              s.LatitudeGiven ? std::optional(TheoreticalRate(*s.LatitudeGiven)) : std::nullopt}});
    e.Gauge("rate_error_degrees_per_hour", "Standard error of the rate of turn.",
            {{"source=\"measured\"", a ? std::optional(a->Fit.StdError) : std::nullopt},
             {"source=\"corrected\"", a ? std::optional(a->Corrected.StdError) : std::nullopt}});
    // The run's answer as the report states it.
    const report::FinalRate* f = a ? &a->Final : nullptr;
    e.Gauge("final_rate_degrees_per_hour", "The final rate of turn: corrected, less the shares taken out.",
            f ? std::optional(f->Rate) : std::nullopt);
    e.Gauge("final_rate_error_degrees_per_hour", "The final rate's standard errors.",
            {{"part=\"stat\"", f ? std::optional(f->Stat) : std::nullopt},
             {"part=\"sys\"", f ? std::optional(f->Sys) : std::nullopt},
             {"part=\"total\"", f ? std::optional(f->Total) : std::nullopt}});
    const Latitude* implied = f && f->Implied ? &*f->Implied : nullptr;
    e.Gauge("implied_latitude_degrees", "The latitude the final rate implies.",
            implied ? std::optional(implied->Degrees) : std::nullopt);
    e.Gauge("implied_latitude_error_degrees", "The implied latitude's total standard error.",
            implied ? std::optional(implied->Error()) : std::nullopt);
    std::vector<std::pair<std::string, std::optional<double>>> checks;
    if (f && s.LatitudeGiven)
        for (size_t i = 1; i < std::size(TheoryCheckNames); ++i)
            checks.emplace_back(fmt::format("check=\"{}\"", TheoryCheckNames[i]),
                                static_cast<size_t>(f->Check) == i ? 1 : 0);
    e.Gauge("theory_check",
            "How the final rate stands against the theory at the latitude given: 1 for the "
            "current word.",
            checks);
    e.Gauge("amplitude_metres", "Amplitude of the swing in the newest record.", Per(r.AmplitudeMm, 1000));
    e.Gauge("minor_axis_metres", "Minor axis of the swing's ellipse in the newest record, signed.",
            Per(r.MinorMm, 1000));
    e.Gauge("set_point_metres", "The amplitude the controller holds the swing at.", s.SetPointMm / 1000);
    e.Gauge("temperature_celsius", "Temperature in the newest record.", r.TemperatureC);
    e.Gauge("humidity_ratio", "Relative humidity in the newest record, 0 to 1.", Per(r.HumidityPct, 100));
    e.Gauge("pressure_pascals", "Air pressure in the newest record.", Per(r.PressureHpa, 0.01));
    std::vector<std::pair<std::string, std::optional<double>>> bits;
    if (r.Status)
        for (const record::StatusBit& b : record::StatusBits)
            bits.emplace_back(fmt::format("lamp=\"{}\"", b.Lamp),
                              (static_cast<uint16_t>(*r.Status) & b.Mask) ? 1 : 0);
    e.Gauge("status_bit", "The newest record's status word, one bit a series.", bits);
    e.Gauge(
        "missed_passes_last_hour", "Passes the controller missed in the last hour, by its event log.",
        {{"pass=\"centre\"", s.Missed[0]}, {"pass=\"rim_1\"", s.Missed[1]}, {"pass=\"rim_2\"", s.Missed[2]}});
    e.Gauge("event_streams", "Server-Sent Event streams open.", static_cast<double>(streams));
    return std::move(e).Text();
}

} // namespace web
