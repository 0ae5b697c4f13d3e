// /metrics by hand: a few gauges, each family's HELP and TYPE once, labels from fixed tables only.
#include "web_metrics.h"

#include "web_json.h"

#include <fmt/format.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace web {

namespace {

using Samples = std::vector<std::pair<std::string, std::optional<double>>>;

// Collects the whole answer in one string, in the order the families are added. Gauge and Counter
// put pendulum_ before the name and pass on to Family; ProcessMetrics calls Family directly,
// because its names carry no such prefix.
class Exposition {
public:
    // A family's samples: label text ("" or `kind="x"`) and value; a family without one is left out.
    void Family(std::string_view type, std::string_view name, std::string_view help, const Samples& samples) {
        // The samples are put together before the header, so a family whose values are all missing
        // leaves no HELP and TYPE lines behind.
        std::string lines;
        // NaN and infinities are dropped like missing values. With the name pendulum_alert, the
        // labels kind="x" and the value 1 the line reads pendulum_alert{kind="x"} 1; with empty
        // labels the braces go too.
        for (const auto& [labels, value] : samples)
            if (value && std::isfinite(*value))
                lines += fmt::format("{}{} {}\n", name, labels.empty() ? "" : "{" + labels + "}", *value);
        if (lines.empty())
            return;
        // Help and labels go in unescaped, so a help text must hold no backslash or line break,
        // and a label value no quote either.
        out_ += fmt::format("# HELP {} {}\n# TYPE {} {}\n{}", name, help, name, type, lines);
    }
    void Gauge(std::string_view name, std::string_view help, const Samples& samples) {
        Family("gauge", fmt::format("pendulum_{}", name), help, samples);
    }
    // For a family of one unlabelled series. Zero is a value and is written; only nullopt or a
    // non-finite number leaves the family out.
    void Gauge(std::string_view name, std::string_view help, std::optional<double> value) {
        Gauge(name, help, Samples{{"", value}});
    }
    // Counted since the server started; the name ends in _total.
    void Counter(std::string_view name, std::string_view help, const Samples& samples) {
        Family("counter", fmt::format("pendulum_{}_total", name), help, samples);
    }
    // Callable only on an rvalue, hence std::move(e).Text(): the string is moved out, not copied,
    // and the object is spent afterwards.
    std::string Text() && { return std::move(out_); }

private:
    std::string out_;
};

// The process's own, under the names every Prometheus client library gives them.
void ProcessMetrics(Exposition& e) {
    std::ifstream statFile("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    // The fields after the command's closing parenthesis, from the state (field 3) on.
    std::vector<std::string> f;
    // The command name may itself hold spaces and parentheses, so the search is for the last one:
    // in "42 (a) b) S 1" the fields start at S. If the file could not be read, f stays empty and
    // each field below is missing.
    if (const size_t close = stat.rfind(')'); close != std::string::npos) {
        std::istringstream in(stat.substr(close + 2));
        for (std::string field; in >> field;)
            f.push_back(field);
    }
    // The kernel gives CPU and start times in clock ticks and resident memory in pages; these two
    // turn them into seconds and bytes.
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
    // f[0] is field 3, so field 14 is f[11]. An n below 3 would wrap round to a huge index and
    // come back as nullopt.
    auto field = [&](size_t n) { // n counted as in proc(5)
        return n - 3 < f.size() ? std::optional(std::strtod(f[n - 3].c_str(), nullptr)) : std::nullopt;
    };
    const auto utime = field(14), stime = field(15), start = field(22), vsize = field(23), rss = field(24);
    // Boot time in Unix seconds, needed because the process's start is counted from boot. The 6
    // below skips "btime " with its space.
    std::optional<double> bootTime;
    std::ifstream procStat("/proc/stat");
    for (std::string line; std::getline(procStat, line);)
        if (line.starts_with("btime "))
            bootTime = std::strtod(line.c_str() + 6, nullptr);
    size_t fds = 0;
    std::error_code ec;
    // The error_code forms keep a failure from throwing: it ends the loop, and ec then leaves the
    // family out instead of giving a partial count.
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++fds;
    rlimit limit{};
    // With no limit set there is no number to give, so the family is left out.
    const bool limited = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    e.Family("counter", "process_cpu_seconds_total", "User and system CPU time spent in seconds.",
             {{"", utime && stime ? std::optional((*utime + *stime) / ticks) : std::nullopt}});
    e.Family("gauge", "process_resident_memory_bytes", "Resident memory size in bytes.",
             {{"", rss ? std::optional(*rss * page) : std::nullopt}});
    e.Family("gauge", "process_virtual_memory_bytes", "Virtual memory size in bytes.", {{"", vsize}});
    e.Family(
        "gauge", "process_open_fds", "Number of open file descriptors.",
        {{"", ec ? std::nullopt : std::optional(static_cast<double>(fds) - 1)}}); // less the listing's own
    e.Family("gauge", "process_max_fds", "Maximum number of open file descriptors.",
             {{"", limited ? std::optional(static_cast<double>(limit.rlim_cur)) : std::nullopt}});
    // With 100 ticks a second, a boot at 1700000000 and a start 5000 ticks later give 1700000050.
    e.Family("gauge", "process_start_time_seconds", "Start time of the process since unix epoch in seconds.",
             {{"", start && bootTime ? std::optional(*bootTime + *start / ticks) : std::nullopt}});
}

// In base units: a value divided by what one of its units holds (1000 mm in a metre).
std::optional<double> Per(std::optional<double> v, double per) {
    // A missing value stays missing. A pascal is 0.01 hPa, so 1013.25 hPa divided by 0.01 is
    // 101325 Pa.
    return v ? std::optional(*v / per) : std::nullopt;
}

} // namespace

// Works on the snapshot's copy and takes no lock. The count of streams comes separately, since the
// snapshot doesn't hold it.
std::string MetricsText(const Snapshot& s, size_t streams) {
    Exposition e;
    // Null until a measurement has given a report. This pointer and those taken from it below stay
    // valid because the snapshot shares ownership of the report.
    const RunReport* a = s.Analysis.get();
    e.Family("gauge", "pendulum_build_info", "The server's version, as a label; always 1.",
             {{fmt::format("version=\"{}\"", PENDULUM_WEB_VERSION), 1}});
    e.Gauge("records", "Records in the run read from the log folder.", static_cast<double>(s.Records));
    // Unlike the gauge above, this only grows while the server runs: Model::OnRecord adds one for
    // each record it is handed.
    e.Counter("records_read", "Record lines taken in from the log folder.", {{"", s.RecordsTaken}});
    // The age is as of the snapshot's NowMs: 2500 ms gives 2.5. It turns negative if the stamp is
    // ahead of the clock.
    e.Gauge("last_record_age_seconds", "Seconds since the newest record's stamp.",
            s.Last ? std::optional(static_cast<double>(s.NowMs - s.Last->TimeMs) / 1000) : std::nullopt);
    e.Gauge("last_record_timestamp_seconds", "The newest record's stamp, Unix time.",
            s.Last ? std::optional(UnixSeconds(s.Last->TimeMs)) : std::nullopt);
    // The snapshot holds 0 until there is a report, which here means not known.
    e.Gauge("record_interval_seconds", "Median interval between records.",
            s.IntervalMs > 0 ? std::optional(s.IntervalMs / 1000) : std::nullopt);
    // Each name in the table gets a series, so a state that ends drops to 0 instead of vanishing.
    const std::string_view link = LinkName(s);
    Samples links;
    for (const std::string_view name : LinkNames)
        links.emplace_back(fmt::format("state=\"{}\"", name), name == link ? 1 : 0);
    e.Gauge("link_state", "What the console's link to the controller does: 1 for the current state.", links);
    e.Gauge("link_change_timestamp_seconds", "When the link took its current state, Unix time.",
            s.Link != LinkState::Unknown && s.LinkSinceMs != 0 ? std::optional(UnixSeconds(s.LinkSinceMs))
                                                               : std::nullopt);
    e.Counter("link_losses", "Losses of the link in the console's event log.", {{"", s.LinkLosses}});
    // The first two get a sample for each kind, the third only for kinds that hold now.
    // AlertsStarted is indexed as AlertKinds, the order in which Model::CheckAlerts counts.
    Samples alerts, started, since;
    for (size_t i = 0; i < std::size(AlertKinds); ++i) {
        const AlertKind& k = AlertKinds[i];
        const auto on =
            std::find_if(s.Alerts.begin(), s.Alerts.end(), [&](const Alert& x) { return x.Kind == k.Name; });
        const std::string labels = fmt::format("kind=\"{}\",severity=\"{}\"", k.Name, SeverityName(k.Level));
        alerts.emplace_back(labels, on != s.Alerts.end() ? 1 : 0);
        started.emplace_back(labels, s.AlertsStarted[i]);
        if (on != s.Alerts.end())
            since.emplace_back(labels, UnixSeconds(on->SinceMs));
    }
    e.Gauge("alert", "1 while an alert of the kind holds.", alerts);
    e.Gauge("alert_start_timestamp_seconds", "When each alert that holds began, Unix time.", since);
    e.Counter("alerts_started", "Alerts started, by kind.", started);

    // Without a record a default Readings stands in, so the lines below need no test of their own.
    const Readings r = s.Last ? ReadingsOf(*s.Last) : Readings{};
    e.Gauge("angle_degrees", "The swing plane's angle in the newest record, -180 to 180.", r.AngleDeg);
    e.Gauge("turn_degrees", "The swing plane's turn since the run settled.", s.TurnDeg);
    auto rate = [&](const RateFit& f) { return std::optional(f.Rate); };
    // The theory needs only the latitude, so its series can stand alone before the first report.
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
    Samples checks;
    // Entry 0 of the table gets no series: when the check has that value, all the others read 0.
    // Without a report or a latitude the family is absent. The names must stay in the order of the
    // check's values.
    if (f && s.LatitudeGiven)
        for (size_t i = 1; i < std::size(TheoryCheckNames); ++i)
            checks.emplace_back(fmt::format("check=\"{}\"", TheoryCheckNames[i]),
                                static_cast<size_t>(f->Check) == i ? 1 : 0);
    e.Gauge("theory_check",
            "How the final rate stands against the theory at the latitude given: 1 for the "
            "current word.",
            checks);
    e.Gauge("amplitude_meters", "Amplitude of the swing in the newest record.", Per(r.AmplitudeMm, 1000));
    e.Gauge("minor_axis_meters", "Minor axis of the swing's ellipse in the newest record, signed.",
            Per(r.MinorMm, 1000));
    e.Gauge("set_point_meters", "The amplitude the controller holds the swing at.", s.SetPointMm / 1000);
    e.Gauge("temperature_celsius", "Temperature in the newest record.", r.TemperatureC);
    e.Gauge("humidity_ratio", "Relative humidity in the newest record, 0 to 1.", Per(r.HumidityPct, 100));
    e.Gauge("pressure_pascals", "Air pressure in the newest record.", Per(r.PressureHpa, 0.01));
    // A record without a status word leaves the family out, rather than showing each lamp as off.
    // With the word 0x0005, a mask of 0x0004 gives 1 and 0x0002 gives 0.
    Samples bits;
    if (r.Status)
        for (const record::StatusBit& b : record::StatusBits)
            bits.emplace_back(fmt::format("lamp=\"{}\"", b.Lamp),
                              (static_cast<uint16_t>(*r.Status) & b.Mask) ? 1 : 0);
    e.Gauge("status_bit", "The newest record's status word, one bit a series.", bits);
    // Both arrays are indexed as PassNames, so the order must match. The hourly number is a gauge
    // because it falls as misses leave the window; the total is a counter.
    Samples missed, missedTotal;
    for (size_t i = 0; i < std::size(PassNames); ++i) {
        missed.emplace_back(fmt::format("pass=\"{}\"", PassNames[i]), s.Missed[i]);
        missedTotal.emplace_back(fmt::format("pass=\"{}\"", PassNames[i]), s.MissedTotal[i]);
    }
    e.Gauge("missed_passes_last_hour", "Passes the controller missed in the last hour, by its event log.",
            missed);
    e.Counter("missed_passes", "Passes the controller missed, by its event log.", missedTotal);
    e.Gauge("event_streams", "Server-Sent Event streams open.", static_cast<double>(streams));
    // Read from the system at the time of the call, not from the snapshot.
    ProcessMetrics(e);
    return std::move(e).Text();
}

} // namespace web
