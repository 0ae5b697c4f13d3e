// Options of pendulum-web: the folder, where to listen, the analysis (as the report's rows) and the
// alert thresholds.
#include "web_options.h"

#include "report_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace web {

namespace {

// Turns the argument list into one Options through a table of rows, each pairing an option's name
// and help with an action that stores its value. ParseArguments has cli::Parse run the table over
// the Options it will return, then settles what no single row can: the folder and the limit
// between streams and connections. UsageText builds the same table for its help, so a new row
// shows up in both. The actions refer into the Options handed to OptionRows, which must therefore
// outlive the rows.
constexpr size_t HelpColumn = 26; // where the options' descriptions start
// Port 0 is in range: Bind then lets the system choose a port and reads the chosen one back.
constexpr NumberRange ListenPortRange{0, 65535};

// Written by hand, unlike the option lines that UsageText appends from the rows, so a route
// changed in Server::Answer has to be changed here too.
constexpr const char* Intro =
    "Usage: pendulum-web [options] DIR\n"
    "Serves the pendulum's state, read from the console's log folder DIR (never written), on a web page.\n"
    "  /         the operator's page      /kiosk       a screen for visitors\n"
    "  /api/v1/state, /api/v1/series?from=&to=&points=, /api/v1/eventlog[?date=] (JSON),\n"
    "  /api/v1/series.csv?from=&to= (CSV), /api/v1/events (Server-Sent Events), /metrics (Prometheus)\n\n"
    "Options:\n";

// Splits at the last colon, so an IPv6 address keeps its own: "[::1]:8080" gives host "::1" and
// port 8080. A text without a colon, or with nothing before its only one, is refused.
void Listen(const std::string& text, ServerOptions& server) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw cli::UsageError(fmt::format("--listen: '{}' is not ADDR:PORT", text));
    server.Host = text.substr(0, colon);
    // Bind hands Host to getaddrinfo, which takes an IPv6 address without brackets. "[]" is too
    // short to be stripped and stays as it is.
    if (server.Host.size() > 2 && server.Host.front() == '[' && server.Host.back() == ']')
        server.Host = server.Host.substr(1, server.Host.size() - 2);
    server.Port = static_cast<int>(
        cli::ReadWhole("--listen's port", std::string_view(text).substr(colon + 1), ListenPortRange));
}

} // namespace

std::vector<cli::Option> OptionRows(Options& o) {
    AlertOptions& a = o.Model.Alerts;
    // Fresh defaults for the help texts, so these show the built-in values whatever o already
    // holds.
    const AlertOptions alerts;
    const ModelOptions model;
    const ServerOptions server;
    std::vector<cli::Option> rows = {
        cli::Text("listen", "ADDR:PORT",
                  fmt::format("where to listen (default {}:{}; port 0 picks one)", server.Host, server.Port),
                  [&o](const std::string& text) { Listen(text, o.Server); }),
        cli::Text("server-name", "NAME",
                  "a name besides the addresses that clients may call this server by\n"
                  "(its Host), as a reverse proxy or the site's DNS gives it; repeatable",
                  [&o](const std::string& text) { o.Server.Names.push_back(text); }),
    };
    // These rows come from the report's own options and write into o.Model.Analysis.
    std::vector<cli::Option> analysis = report::AnalysisOptionRows(o.Model.Analysis);
    analysis.push_back(report::TimeZoneRow(o.Model.TimeZone));
    // In the texts that go through fmt::format, {{range}} comes out as {range}, which set-point's
    // plain text writes directly. The ranges also keep the casts below from overflowing: 100000
    // fits an int, and 10080 minutes become 604,800,000 ms in an int64_t. Minutes may be
    // fractions: 1.5 is stored as 90,000 ms.
    std::vector<cli::Option> own = {
        cli::Number("stale-intervals", "N", {1, 10000},
                    fmt::format("no_data alert after N record intervals without a record,\n"
                                "{{range}} (default {:g})",
                                alerts.StaleIntervals),
                    cli::Into(a.StaleIntervals)),
        cli::Number("low-amplitude", "F", {0, 1},
                    fmt::format("alert when the amplitude is below F times the set-point, {{range}}\n"
                                "(default {:g})",
                                alerts.LowAmplitude),
                    cli::Into(a.LowAmplitude)),
        cli::Number("set-point", "MM", {1, 10000},
                    "set-point amplitude in mm, {range} (default the console's, 230)",
                    cli::Into(a.SetPointMm)),
        cli::Whole("missed-per-hour", "N", NumberRange{0, 100000},
                   fmt::format("alert when more than N passes were missed in an hour, {{range}}\n"
                               "(default {})",
                               alerts.MissedPerHour),
                   [&a](uint64_t n) { a.MissedPerHour = static_cast<int>(n); }),
        cli::Flag("alert-on-talk-off", "alert when the operator unticks Talk (by default only shown)",
                  cli::Set(a.AlertOnTalkOff)),
        cli::Text("alert-command", "PROG",
                  "run PROG start|end|remind KIND SEVERITY TEXT when an alert starts, ends\n"
                  "or still stands (--remind-after; no shell)",
                  cli::Into(a.Command)),
        cli::Number("remind-after", "MIN", {0, 10080},
                    fmt::format("tell the alert command again (remind KIND SEVERITY TEXT) of an alert\n"
                                "still standing MIN minutes after it was last told, {{range}}; 0: never\n"
                                "(default {:g})",
                                static_cast<double>(alerts.RemindAfterMs) / 60'000),
                    [&a](double minutes) { a.RemindAfterMs = static_cast<int64_t>(minutes * 60'000); }),
        cli::Number("alert-timeout", "S", {1, 3600},
                    fmt::format("end an alert command still running after S seconds, {{range}}\n"
                                "(default {:g})",
                                alerts.CommandTimeoutS),
                    cli::Into(a.CommandTimeoutS)),
        cli::Whole("max-streams", "N", NumberRange{1, 100000},
                   fmt::format("event streams at once, {{range}} (default {})", model.MaxSubscribers),
                   [&o](uint64_t n) { o.Model.MaxSubscribers = static_cast<size_t>(n); }),
        cli::Whole("max-connections", "N", NumberRange{32, 100000},
                   fmt::format("connections at once, streams included, {{range}} (default {})",
                               server.MaxConnections),
                   [&o](uint64_t n) { o.Server.MaxConnections = static_cast<unsigned>(n); }),
        cli::Whole("threads", "N", NumberRange{1, 64},
                   fmt::format("threads that serve the connections, {{range}} (default {})", server.Threads),
                   [&o](uint64_t n) { o.Server.Threads = static_cast<unsigned>(n); }),
        cli::Number(
            "poll", "S", {0.05, 60},
            fmt::format("seconds between reads of the folder, {{range}} (default {:g})", model.PollSeconds),
            cli::Into(o.Model.PollSeconds)),
        cli::Flag("version", "print the version and exit", cli::Set(o.Version)),
        cli::Flag("help", "show this text and exit", cli::Set(o.Help)).WithShort('h'),
    };
    // The order of this list is the order of the help: listening, analysis and time zone, then the
    // rest.
    for (auto* more : {&analysis, &own})
        rows.insert(rows.end(), std::make_move_iterator(more->begin()), std::make_move_iterator(more->end()));
    return rows;
}

std::string UsageText() {
    // The rows need an Options to refer to, though only their texts are wanted here.
    Options unused;
    return Intro + cli::HelpLines(OptionRows(unused), HelpColumn);
}

// The cap on streams waits until all arguments are read, because --max-streams and
// --max-connections may come in either order. With 100 connections and 100 streams asked for, 84
// streams remain. The subtraction is unsigned, so the lower bound of 32 on --max-connections
// matters: it leaves at least 16.
Options ParseArguments(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> folders;
    try {
        folders = cli::Parse(OptionRows(o), args, cli::Others::Operands);
    } catch (const cli::UsageError& e) {
        // Callers then have one exception type to catch, for bad options and for the folder checks
        // below alike.
        throw ReportError(e.what());
    }
    // Checked before Help and Version are looked at, so a second folder is an error even beside
    // --help.
    if (folders.size() > 1)
        throw ReportError(fmt::format("one folder only, not also {}", folders[1]));
    if (!folders.empty())
        o.Model.Dir = folders.front();
    // --help and --version need no folder; the caller gets the Options back with the flag set.
    if (o.Model.Dir.empty() && !o.Help && !o.Version)
        throw ReportError("no folder given");
    // Streams are connections too; leave some for the pages.
    o.Model.MaxSubscribers = std::min<size_t>(o.Model.MaxSubscribers, o.Server.MaxConnections - 16);
    return o;
}

} // namespace web
