// Options of pendulum-web: the folder, where to listen, the analysis and the alert thresholds.
#include "web_options.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace web {

namespace {

// Reads the whole of text as a number from lo to hi, both ends included, or throws ReportError
// naming the option. from_chars takes no leading space or plus sign and ignores the locale, so the
// decimal mark is a point everywhere.
double Number(const std::string& option, const std::string& text, double lo, double hi) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character that does not fit, so end must be the text's end:
    // "5x" fails here. It also reads "nan" and "inf"; NaN would pass both range comparisons, which
    // is why isfinite is asked first.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < lo || v > hi)
        throw ReportError(fmt::format("{} takes a number from {} to {}, not \"{}\"", option, lo, hi, text));
    return v;
}

// Splits at the last colon, since an IPv6 address has colons of its own: "[::1]:8080" gives the
// host "[::1]", which then loses its brackets to become "::1", and the port 8080. A text without a
// colon, or with nothing before it, is refused.
void Listen(const std::string& text, ServerOptions& server) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw ReportError(fmt::format("--listen takes ADDR:PORT, not \"{}\"", text));
    server.Host = text.substr(0, colon);
    if (server.Host.size() > 2 && server.Host.front() == '[' && server.Host.back() == ']')
        server.Host = server.Host.substr(1, server.Host.size() - 2);
    // The range is checked before the cast, so the value fits an int. An empty port, as in
    // "localhost:", fails in Number because there are no digits to read.
    server.Port = static_cast<int>(Number("--listen's port", text.substr(colon + 1), 0, 65535));
}

} // namespace

// The defaults filled in come from default-constructed option structs, so they follow the headers.
// The listening address, the set-point's 230 and the poll's 0.5 are written out in the text and
// must be changed by hand.
std::string UsageText() {
    const AlertOptions a;
    const AnalysisOptions r;
    const ModelOptions m;
    const ServerOptions s;
    // The {} are filled in order: an option added with a default needs its argument at the
    // matching place in the list at the end.
    return fmt::format(
        "Usage: pendulum-web [options] DIR\n"
        "Serves the pendulum's state, read from the console's log folder DIR (never written), on a web "
        "page.\n"
        "  /         the operator's page      /kiosk       a screen for visitors\n"
        "  /api/v1/state, /api/v1/series?from=&to=&points=, /api/v1/eventlog (JSON),\n"
        "  /api/v1/series.csv?from=&to= (CSV), /api/v1/events (Server-Sent Events), /metrics (Prometheus)\n\n"
        "Options:\n"
        "  --listen ADDR:PORT      where to listen (default 127.0.0.1:8080; port 0 picks one)\n"
        "  --latitude DEG          the pendulum's latitude, for the theory's rate and line\n"
        "  --length M              pendulum length (default: from the swing period)\n"
        "  --window H              window of the sliding rates in hours (default {})\n"
        "  --stale-intervals N     no_data alert after N record intervals without a record (default {})\n"
        "  --low-amplitude F       alert when the amplitude is below F times the set-point (default {})\n"
        "  --set-point MM          set-point amplitude in mm (default the console's, 230)\n"
        "  --missed-per-hour N     alert when more than N passes were missed in an hour (default {})\n"
        "  --alert-on-talk-off     alert when the operator unticks Talk (by default only shown)\n"
        "  --alert-command PROG    run PROG start|end KIND SEVERITY TEXT when an alert starts or ends (no "
        "shell)\n"
        "  --alert-timeout S       end an alert command still running after S seconds (default {})\n"
        "  --max-streams N         event streams at once (default {})\n"
        "  --max-connections N     connections at once, streams included (default {})\n"
        "  --threads N             threads that serve the connections (default {})\n"
        "  --poll S                seconds between reads of the folder (default 0.5)\n"
        "  --help, --version\n",
        r.WindowHours, a.StaleIntervals, a.LowAmplitude, a.MissedPerHour, a.CommandTimeoutS, m.MaxSubscribers,
        s.MaxConnections, s.Threads);
}

// Goes through the arguments once, left to right; an option given twice keeps its last value. At
// the end the streams are held to 16 below the connections: --max-connections 32 leaves at most 16
// streams. The lower bound of 32 on that option also keeps the unsigned subtraction from wrapping.
Options ParseArguments(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves i past it, so the loop does not read it as an option.
        // It is taken whatever it looks like, which lets "--latitude -33.9" work. The reference a
        // stays on the option's own name for the error texts.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw ReportError(fmt::format("{} needs a value", a));
            return args[++i];
        };
        // Help and version do not end the loop: a bad option after them still throws. A lone "-"
        // is no option but a folder name.
        if (a == "--help" || a == "-h")
            o.Help = true;
        else if (a == "--version")
            o.Version = true;
        else if (a == "--listen")
            Listen(value(), o.Server);
        else if (a == "--latitude")
            o.Model.Analysis.LatitudeDeg = Number(a, value(), -90, 90);
        else if (a == "--length")
            o.Model.Analysis.LengthM = Number(a, value(), 0.1, 1000);
        else if (a == "--window")
            o.Model.Analysis.WindowHours = Number(a, value(), 0.1, 1000);
        else if (a == "--stale-intervals")
            o.Model.Alerts.StaleIntervals = Number(a, value(), 1, 10000);
        else if (a == "--low-amplitude")
            o.Model.Alerts.LowAmplitude = Number(a, value(), 0, 1);
        else if (a == "--set-point")
            o.Model.Alerts.SetPointMm = Number(a, value(), 1, 10000);
        else if (a == "--missed-per-hour")
            o.Model.Alerts.MissedPerHour = static_cast<int>(Number(a, value(), 0, 100000));
        else if (a == "--alert-on-talk-off")
            o.Model.Alerts.AlertOnTalkOff = true;
        else if (a == "--alert-command")
            o.Model.Alerts.Command = value();
        else if (a == "--alert-timeout")
            o.Model.Alerts.CommandTimeoutS = Number(a, value(), 1, 3600);
        else if (a == "--max-streams")
            o.Model.MaxSubscribers = static_cast<size_t>(Number(a, value(), 1, 100000));
        else if (a == "--max-connections")
            o.Server.MaxConnections = static_cast<unsigned>(Number(a, value(), 32, 100000));
        else if (a == "--threads")
            o.Server.Threads = static_cast<unsigned>(Number(a, value(), 1, 64));
        else if (a == "--poll")
            o.Model.PollSeconds = Number(a, value(), 0.05, 60);
        else if (a.starts_with("-") && a.size() > 1)
            throw ReportError(fmt::format("unknown option {}", a));
        else if (o.Model.Dir.empty())
            o.Model.Dir = a;
        else
            throw ReportError(fmt::format("one folder only, not also {}", a));
    }
    // Checked after the loop, because the folder may stand anywhere among the options and --help
    // or --version need none.
    if (o.Model.Dir.empty() && !o.Help && !o.Version)
        throw ReportError("no folder given");
    // Streams are connections too; leave some for the pages.
    o.Model.MaxSubscribers = std::min<size_t>(o.Model.MaxSubscribers, o.Server.MaxConnections - 16);
    return o;
}

} // namespace web
