// The report's command line, read by QCommandLineParser: options, their ranges and the help text.
#include "report_options.h"

#include "report_csv.h"
#include "util/physics.h"

#include <QCommandLineParser>
#include <QStringList>

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <string_view>

namespace report {

namespace {

// The whole text must be one finite number. "6h" fails because parsing stops before the end, "inf"
// and "nan" parse but are not finite, and "1e999" is out of range. from_chars ignores the locale,
// so the decimal separator is a point on every machine, and it takes no leading space or plus
// sign.
bool ParseNumber(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && ptr == end && std::isfinite(value);
}

// A number option's name, value name and accepted range; the upper bounds keep times in milliseconds
// well inside 64 bits.
struct NumberOption {
    // Without dashes. The same word registers the option with the parser, looks up its value and
    // selects the field it sets, so all three must agree.
    const char* Name;
    // Used only in the error message; latitude has none because its message is worded separately.
    const char* Unit;
    double Low;
    double High;
    bool OpenLow; // Low itself is not accepted
};
// A new row is registered and range-checked by the loops below, but it also needs its own branch
// in ParseArguments: a name that matches no branch there is stored as the latitude. The largest
// window, 1e6 hours, is 3.6e12 ms, against a 64-bit limit of about 9.2e18. A settle time of 0 is
// accepted and leaves no time out, while a window or length of 0 is refused.
constexpr NumberOption Numbers[] = {
    {"window", "hours", 0, 1e6, true},     {"settle", "minutes", 0, 1e6, false},
    {"length", "m", 0, 1000, true},        {"every", "seconds", 1, 86400, false},
    {"latitude", "", -90, 90, false},      {"amplitude-error", "%", 0, 50, false},
    {"gravity", "m/s^2", 9.7, 9.9, false}, {"decay", "seconds", 60, 1e9, false},
};

// Turns the text into a number within the option's range or throws a ReportError that names the
// option and repeats the value as typed. The number comes back in the option's own unit, with no
// conversion.
double ReadNumber(const NumberOption& o, const std::string& value) {
    // Stays unused when parsing fails, since the throw below comes first.
    double number = 0;
    if (!ParseNumber(value, number))
        throw ReportError(fmt::format("option --{}: \"{}\" is not a number", o.Name, value));
    // Both ends of the latitude are valid, so the poles pass, and a message about "between" reads
    // better here than the general one with its unit.
    if (std::string_view(o.Name) == "latitude") {
        if (number < o.Low || number > o.High)
            throw ReportError(fmt::format("option --latitude: {} is not between -90 and 90", value));
    } else if (!(o.OpenLow ? number > o.Low : number >= o.Low) || number > o.High) {
        // "--length 0" gives "option --length: 0 m is not above 0 and up to 1000", and "--gravity
        // 9.5" gives "option --gravity: 9.5 m/s^2 is not from 9.7 and up to 9.9".
        throw ReportError(fmt::format("option --{}: {} {} is not {} {:g} and up to {:g}", o.Name, value,
                                      o.Unit, o.OpenLow ? "above" : "from", o.Low, o.High));
    }
    return number;
}

// The option a failed parse names: Qt's message quotes it ("Missing value after '--png'.").
std::string QuotedName(const QString& error) {
    // The outermost quotes are taken, so a quote inside the name does not cut it short. With fewer
    // than two quotes in the message, the whole message is returned, so the user still sees a
    // reason.
    const qsizetype from = error.indexOf('\'');
    const qsizetype to = error.lastIndexOf('\'');
    return from >= 0 && to > from ? error.mid(from + 1, to - from - 1).toStdString() : error.toStdString();
}

} // namespace

// The text is one format string: a literal brace added to it must be doubled. The constants and
// both lists of CSV columns are filled in by name from the code that uses them, so the help
// follows when they change. The defaults for the window, settling time and interval are typed out
// and have to be kept in step by hand.
std::string UsageText() {
    return fmt::format(
        "Usage: pendulum-report [options] LOG...\n"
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
        "                   -{earth:.3f} * sin(latitude) deg/h and the ratio corrected/theoretical;\n"
        "                   without it the latitude that the corrected rate implies is shown\n"
        "  --length M       length of the pendulum for the Airy correction (default: from the\n"
        "                   mean record interval outside gaps, one record per full swing,\n"
        "                   g = {g:g} m/s^2)\n"
        "  --gravity G      local g in m/s^2 for the length from the period (default: the logs'\n"
        "                   {g:g}, counted as uncertain by {spread:g} m/s^2 in the error budget)\n"
        "  --amplitude-error PCT\n"
        "                   calibration error of the logged amplitude in per cent (default 0): the\n"
        "                   Airy correction goes with a b, both scaled by it, and the budget takes\n"
        "                   twice it of the Airy share as a systematic error\n"
        "  --decay S        the free swing's amplitude e-folding time in seconds (drive off): drag\n"
        "                   closes the minor axis at that rate while a drive pushes at the centre,\n"
        "                   which the suspension's diagnosis takes out (default: no drag assumed)\n"
        "  --drag KIND      linear (default) or quadratic: the bob's drag goes with its speed or\n"
        "                   its square (then the minor axis closes at half the amplitude's rate)\n"
        "  --settle MINUTES records left out of the fits at the start of the run and after a\n"
        "                   gap of more than 10 minutes, while the console's averages settle\n"
        "                   (default 5)\n"
        "  --timezone NAME  time zone of the logs' stamps (the console writes local time), e.g.\n"
        "                   Europe/Berlin (default: this machine's zone); stamps are turned into\n"
        "                   UTC through the system's time-zone database, the repeated hour of an\n"
        "                   autumn clock change in the files' order\n"
        "  --no-events      leave the operator's actions out of the picture; by default they are\n"
        "                   read from the event logs beside the data logs (a.log -> a.event):\n"
        "                   Talk On/Off, changed settings, comments, new log files\n"
        "  --png FILE       picture of the run's charts (default report.png)\n"
        "  --csv FILE       the run's records as CSV, a line a record as the fits see them (no\n"
        "                   malformed line, far-off stamp or wrong clock's record; a repeat merged),\n"
        "                   lines ending in CRLF; - for FILE writes it to stdout and the summary to\n"
        "                   stderr. The columns:\n"
        "                   {samples}\n"
        "                   the time in UTC, the angle unwrapped into whole turns, the minor axis\n"
        "                   from the harmonics (else Short), the angle as logged, fitted 1 where the\n"
        "                   fits take the record; a value the record lacks is an empty field.\n"
        "                   Humidity, pressure and the status word are not kept: the logs have them\n"
        "  --windows-csv FILE\n"
        "                   the sliding windows as CSV, a line a window (- for stdout):\n"
        "                   {windows}\n"
        "                   start and end in UTC, the measured rate with its error, the Airy share\n"
        "                   and the corrected rate, the records in the window\n"
        "  --follow DIR     watch the console's working folder: read the records appended to its\n"
        "                   logs (YY-MM-DD_HHMM.log; other files are no logs of the run) and new\n"
        "                   sets as they start, and rewrite the picture, a\n"
        "                   one-line summary on stdout and beside the picture (FILE with .txt\n"
        "                   for its extension: --png now.png writes now.txt) every\n"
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
        "b is the hall's, narrower by turn * a / (2 w) than in the swing plane's own frame, where\n"
        "Airy's formula holds: the report adds that share.\n"
        "The budget adds to the fit's statistical error the systematic ones: the amplitude's\n"
        "calibration and g through the Airy share, an uneven suspension's own turn (taken out of\n"
        "the budget's rate and kept whole as its error) and the finite swing's, (a/L)^2 of the\n"
        "rate that first-order formulas leave; the latitude is given as \u00b1 stat \u00b1 sys.\n"
        "The suspension is diagnosed from the minor axis's slope against the swing's direction\n"
        "over at least half a turn: an uneven one opens a flat swing at\n"
        "-dT/T (w/2) a sin 2(angle - long axis), while drag closes it (--decay, --drag).\n"
        "Errors allow for serially correlated residuals: they come from the spread of the fit's\n"
        "residuals over contiguous time blocks, never below the independent-residual error.\n"
        "A gap of more than 1.5 median record intervals counts as missing records. Malformed\n"
        "lines (bad columns, values outside what the console can write) and records whose stamp\n"
        "lies more than a day from their neighbours are left out and listed on stderr as\n"
        "FILE:LINE (the first 20, then the total).\n"
        "\n"
        "Exit status: 0 on success, 2 on bad options, an unreadable file, too few records or\n"
        "too little memory.\n",
        fmt::arg("earth", physics::EarthRate_degPerHour), fmt::arg("g", physics::Gravity),
        fmt::arg("spread", GravitySpread), fmt::arg("samples", SampleCsvHeader(true)),
        fmt::arg("windows", WindowsCsvHeader()));
}
// Works in stages: register the options, parse, answer help or version, read paths and words, read
// numbers, then check combinations. Bad input throws a ReportError at the first problem found, so
// one message is given even if several arguments are wrong. Files are not opened here.
Options ParseArguments(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    // "-window" is no long option: single letters only after one dash, as before.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Two names make -h and --help one option. An option built without a value name is a plain
    // switch and takes no value.
    const QCommandLineOption help(QStringList{"h", "help"}), version("version");
    // The descriptions stay empty because the help shown is UsageText, not the text Qt would
    // build. The third argument, the value name, is what makes the option require a value.
    const QCommandLineOption png("png", {}, "FILE"), follow("follow", {}, "DIR");
    const QCommandLineOption timezone("timezone", {}, "NAME"), noEvents("no-events");
    const QCommandLineOption drag("drag", {}, "KIND");
    const QCommandLineOption csv("csv", {}, "FILE"), windowsCsv("windows-csv", {}, "FILE");
    parser.addOptions({help, version, png, follow, timezone, noEvents, drag, csv, windowsCsv});
    // Values are registered as plain text; Qt checks neither number nor range, which ReadNumber
    // does later.
    for (const NumberOption& n : Numbers)
        parser.addOption(QCommandLineOption(n.Name, {}, "VALUE"));
    // Qt skips the first entry as the program's name, so without this one the first real argument
    // would be lost.
    QStringList argv{"pendulum-report"};
    for (const std::string& a : args)
        argv << QString::fromStdString(a);
    // parse() only returns false on an error, whereas process() would print a message and end the
    // program itself; here the caller gets an exception instead.
    if (!parser.parse(argv)) {
        // Unknown names have a list of their own, so they are looked at before the error text has
        // to be taken apart. Only the first is reported.
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const std::string name = unknown.front().toStdString();
            // The parser returns names without dashes. A single letter gets one dash back:
            // "-window" is read letter by letter and reported as "-w".
            throw ReportError(fmt::format("unknown option {}{}", name.size() == 1 ? "-" : "--", name));
        }
        throw ReportError(fmt::format("option {} needs a value", QuotedName(parser.errorText())));
    }
    // Starts with the defaults of Options; an option that is not given leaves its field alone.
    Options o;
    // Help and version return before any value is read, so "--help --window abc" shows the help
    // and no log file is demanded. Help wins if both are given. An unknown option has already
    // thrown by this point.
    if (parser.isSet(help)) {
        o.Help = true;
        return o;
    }
    if (parser.isSet(version)) {
        o.Version = true;
        return o;
    }
    for (const QString& file : parser.positionalArguments())
        o.Files.emplace_back(file.toStdString());
    // Gives no path when the option is absent, but throws when it is present and empty, as in
    // "--png=". The two cases stay apart, so an empty name never passes as "not given". The second
    // argument is the word for the message, "file" or "folder".
    const auto pathOf = [&](const QCommandLineOption& option,
                            std::string_view what) -> std::optional<std::filesystem::path> {
        if (!parser.isSet(option))
            return std::nullopt;
        // When an option is repeated, Qt returns its last value.
        const std::string value = parser.value(option).toStdString();
        if (value.empty())
            throw ReportError(
                fmt::format("option --{} needs a {} name", option.names().front().toStdString(), what));
        return value;
    };
    // The picture has a default name to fall back on; the folder and both CSV paths stay empty
    // when not given, which means not wanted.
    o.Png = pathOf(png, "file").value_or(o.Png);
    o.FollowDir = pathOf(follow, "folder");
    o.Csv = pathOf(csv, "file");
    o.WindowsCsv = pathOf(windowsCsv, "file");
    // Two tables with different columns would mix in one stream. An absent path compares unequal
    // to "-", so one CSV on stdout beside a file, or alone, is accepted.
    if (o.Csv == "-" && o.WindowsCsv == "-")
        throw ReportError("--csv and --windows-csv cannot both write to stdout");
    o.Events = !parser.isSet(noEvents);
    if (parser.isSet(timezone)) {
        o.TimeZone = parser.value(timezone).toStdString();
        if (o.TimeZone.empty())
            throw ReportError("option --timezone needs a zone's name");
    }
    if (parser.isSet(drag)) {
        const QString kind = parser.value(drag);
        // The comparison is case-sensitive: "Linear" is refused.
        if (kind != "linear" && kind != "quadratic")
            throw ReportError(
                fmt::format("option --drag: \"{}\" is not linear or quadratic", kind.toStdString()));
        o.Analysis.QuadraticDrag = kind == "quadratic";
    }
    for (const NumberOption& n : Numbers) {
        // Skipping keeps the default and any optional field empty; ReadNumber would otherwise be
        // handed an empty text and throw.
        if (!parser.isSet(n.Name))
            continue;
        const double number = ReadNumber(n, parser.value(n.Name).toStdString());
        // As a string_view the name is compared by its characters; comparing the bare pointer with
        // a literal would compare addresses.
        const std::string_view name = n.Name;
        if (name == "window")
            o.Analysis.WindowHours = number;
        else if (name == "settle")
            o.Analysis.SettleMinutes = number;
        else if (name == "length")
            o.Analysis.LengthM = number;
        else if (name == "every")
            o.EverySeconds = number;
        else if (name == "amplitude-error")
            o.Analysis.AmplitudeErrorPct = number;
        else if (name == "gravity")
            o.Analysis.Gravity = number;
        else if (name == "decay")
            o.Analysis.DecayS = number;
        else
            o.Analysis.LatitudeDeg = number;
    }
    // Combinations are checked last, once every option is known, so the order of the arguments on
    // the command line does not matter.
    if (o.FollowDir && (o.Csv || o.WindowsCsv))
        throw ReportError("--csv and --windows-csv write a run read at once, not --follow");
    // Together with the next check this leaves exactly one source for a run: either a folder to
    // follow or at least one log file.
    if (o.FollowDir && !o.Files.empty())
        throw ReportError("--follow reads its folder's logs: give no log file");
    if (!o.FollowDir && o.Files.empty())
        throw ReportError("no log file given");
    return o;
}

} // namespace report
