// The report's command line: its options as rows of the shared reader, the analysis options it shares
// with pendulum-web among them, their ranges and the help text.
#include "report_options.h"

#include "report_csv.h"
#include "util/physics.h"

#include <fmt/format.h>

namespace report {

namespace {

// Describes the command line as a table of option rows, each holding a setter that writes straight
// into an options object. ParseArguments binds the rows to its own Options, lets the shared reader
// run them over the arguments and then checks the combinations that no single row can judge.
// UsageText prints the same table between two fixed texts, so an option added to the rows shows up
// in the help as well. The rows refer to the object they were built for, which must therefore stay
// in place for as long as they are used.
constexpr size_t HelpColumn = 19; // where the options' descriptions start

// The upper bounds keep times in milliseconds well inside 64 bits.
constexpr NumberRange WindowRange_h{0, 1e6, true};
// In metres. The length row takes its limits from here, and its help text shows them through
// {range}.
constexpr NumberRange LengthRange_m{0, 1000, true};

// Ends with the "Options:" heading because UsageText puts the option rows directly after it.
constexpr const char* Intro =
    "Usage: pendulum-report [options] LOG...\n"
    "       pendulum-report --follow DIR [options]\n"
    "\n"
    "Measures the precession rate of the pendulum's swing plane from the console's data logs\n"
    "(*.log) of one run. The logs may be given in any order; records are sorted by their time\n"
    "stamps and a record given twice is counted once.\n"
    "\n"
    "Options:\n";

// Begins with an empty line to part it from the last option row. The figures in this text, such as
// the 61 records, the 1.5 intervals and the first 20 problems, are typed in and not taken from
// constants, so they have to be changed by hand together with the code they describe.
constexpr const char* Outro =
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
    "calibration and g through the Airy share and an uneven suspension's own turn (taken out\n"
    "of the budget's rate, its whole size kept as its error) and, until the console's own\n"
    "errors are modelled, (a/L)^2 of the rate for them; beyond the suspension's first-order\n"
    "laws (b/a over 0.2, or a turn over a tenth of the rate) the summary says so; the\n"
    "latitude is given as \u00b1 stat \u00b1 sys.\n"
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
    "too little memory.\n";

// A file or folder named by an option: never empty.
std::function<void(const std::string&)> PathInto(std::optional<std::filesystem::path>& path,
                                                 const char* option, const char* what) {
    // The setter keeps path by reference and option and what as bare pointers, so the path must
    // outlive the row and the two texts should be string literals.
    return [&path, option, what](const std::string& value) {
        // An empty value would still make the optional count as set, and later tests for the
        // option would take it as given. "-" passes here and gets its meaning in ParseArguments
        // and SaveCsv.
        if (value.empty())
            throw ReportError(fmt::format("--{} needs a {} name", option, what));
        path = value;
    };
}

} // namespace

namespace {

// The decay row prints this range in its help and ReadDecay checks against it, so the two agree.
// The lower bound keeps the time above zero, which the limits on its error build on.
constexpr NumberRange DecayRange_s{60, 1e9};

// "3600", "3600±360", "3600+-360" or "3600±10%": the decay time and its error.
void ReadDecay(const std::string& text, AnalysisOptions& a) {
    // Both separators are two bytes long, "±" in UTF-8 and "+-" in ASCII, so the error starts at +
    // 2: in "3600±360" the sign is at byte 4 and the error begins at byte 6.
    size_t at = text.find("\u00b1"), width = 2;
    if (at == std::string::npos) {
        at = text.find("+-");
        width = 2;
    }
    // Without a separator at is npos, and substr then takes the whole text as the time.
    const std::string time = text.substr(0, at);
    a.DecayS = cli::ReadNumber("--decay", time, DecayRange_s);
    // Set before the early return, so a time given alone has an error of zero and not one left in
    // the options from before.
    a.DecayErrorS = 0;
    if (at == std::string::npos)
        return;
    std::string error = text.substr(at + width);
    // The emptiness test must come first, since back() on an empty string is undefined; "3600±"
    // does lead here with an empty error.
    const bool percent = !error.empty() && error.back() == '%';
    if (percent)
        error.pop_back();
    // The time has to be read before this, because an error in seconds is limited by it. A
    // percentage has its own limit of 99.
    const double e = cli::ReadNumber("--decay's error", error, {0, percent ? 99.0 : *a.DecayS, true});
    // Stored in seconds either way: "3600±10%" gives 10 / 100 * 3600 = 360, the same as
    // "3600±360".
    a.DecayErrorS = percent ? e / 100 * *a.DecayS : e;
    // An error as large as the time is refused, so 3600±3600 does not get through and the time
    // less its error stays above zero. The negated comparison would refuse a NaN as well.
    if (!(a.DecayErrorS < *a.DecayS))
        throw cli::UsageError(fmt::format("--decay: the error must be below the time, not '{}'", text));
}

} // namespace

// The row writes into zone when the option is read, so zone must outlive it. It is a function of
// its own, apart from AnalysisOptionRows, so a program can take either without the other.
cli::Option TimeZoneRow(std::string& zone) {
    return cli::Text("timezone", "NAME",
                     "time zone of the logs' stamps (the console writes local time), e.g.\n"
                     "Europe/Berlin (default: this machine's zone); stamps are turned into\n"
                     "UTC through the system's time-zone database, the repeated hour of an\n"
                     "autumn clock change in the files' order",
                     [&zone](const std::string& name) {
                         // Only an empty name is refused at this point; the name is not looked up
                         // in the time-zone database here.
                         if (name.empty())
                             throw ReportError("--timezone needs a zone's name");
                         zone = name;
                     });
}

// The setters write into a, which must outlive the rows. The doubled braces in {{range}} are for
// fmt::format, which turns them into the plain {range} that the row's text needs; with single
// braces fmt would look for an argument of its own. The default window length is read from a fresh
// AnalysisOptions, so the help follows a change of the default.
std::vector<cli::Option> AnalysisOptionRows(AnalysisOptions& a) {
    return {
        cli::Number(
            "window", "HOURS", WindowRange_h,
            fmt::format("length of the sliding windows for the local rate, {{range}}\n"
                        "(default {:g}); windows whose records cover less than half of it are left out",
                        AnalysisOptions{}.WindowHours),
            cli::Into(a.WindowHours)),
        cli::Number(
            "latitude", "DEG", physics::LatitudeRange_deg,
            fmt::format("latitude of the pendulum, north positive, {{range}}, for the theoretical rate\n"
                        "-{:.3f} * sin(latitude) deg/h and how the corrected rate stands against it;\n"
                        "without it the latitude that the corrected rate implies is shown",
                        physics::EarthRate_degPerHour),
            cli::Into(a.LatitudeDeg)),
        cli::Number("length", "M", LengthRange_m,
                    fmt::format("length of the pendulum for the Airy correction, {{range}} (default:\n"
                                "from the mean record interval outside gaps, one record per full swing,\n"
                                "g = {:g} m/s^2)",
                                physics::Gravity),
                    cli::Into(a.LengthM)),
    };
}

// The rows point into o and its Analysis, so o must not be moved or destroyed before they have
// been used; a copy of o would not receive the values.
std::vector<cli::Option> OptionRows(Options& o) {
    AnalysisOptions& a = o.Analysis;
    // The shared rows come first in the list, and the report's own are added behind them.
    std::vector<cli::Option> rows = AnalysisOptionRows(a);
    // Texts that pass through fmt::format write {{range}}, plain literals {range}. The decay row
    // is a text row because its value can carry an error, so it prints its range itself. The drag
    // setter gets the position in the list of words, and 1 means quadratic, so the words must keep
    // their order. The CSV rows print the header functions' own output, which keeps the help in
    // step with the columns written.
    std::vector<cli::Option> own = {
        cli::Number("gravity", "G", {9.7, 9.9},
                    fmt::format("local g in m/s^2 for the length from the period, {{range}} (default:\n"
                                "the logs' {:g}, counted as uncertain by {:g} m/s^2 in the error budget)",
                                physics::Gravity, GravitySpread),
                    cli::Into(a.Gravity)),
        cli::Number("amplitude-error", "PCT", {0, 50},
                    "calibration error of the logged amplitude in per cent, {range} (default 0):\n"
                    "the Airy correction goes with a b, both scaled by it, and the budget takes\n"
                    "twice it of the Airy share as a systematic error",
                    cli::Into(a.AmplitudeErrorPct)),
        cli::Text("decay", "S[\u00b1E]",
                  fmt::format("the free swing's amplitude e-folding time in seconds, {} (drive off),\n"
                              "and how well it is known (\u00b1E or +-E seconds, or E% of S): drag\n"
                              "closes the minor axis at that rate while a drive pushes at the centre,\n"
                              "which the suspension's diagnosis takes out, its error carried into\n"
                              "dT/T's, the axis's and the budget's (default: no drag assumed)",
                              DecayRange_s.Text()),
                  [&a](const std::string& text) { ReadDecay(text, a); }),
        cli::Choice("drag", "KIND", {"linear", "quadratic"},
                    "linear (default) or quadratic: the bob's drag goes with its speed or\n"
                    "its square (then the minor axis closes at half the amplitude's rate)",
                    [&a](size_t kind) { a.QuadraticDrag = kind == 1; }),
        cli::Number("settle", "MINUTES", {0, 1e6},
                    "records left out of the fits at the start of the run and after a\n"
                    "gap of more than 10 minutes, while the console's averages settle,\n"
                    "{range} (default 5)",
                    cli::Into(a.SettleMinutes)),
        TimeZoneRow(o.TimeZone),
        cli::Flag("no-events",
                  "leave the operator's actions out of the picture; by default they are\n"
                  "read from the event logs beside the data logs (a.log -> a.event):\n"
                  "Talk On/Off, changed settings, comments, new log files",
                  [&o] { o.Events = false; }),
        cli::Text("png", "FILE", "picture of the run's charts (default: none)",
                  [&o](const std::string& file) {
                      // An empty name would leave Png set, and RunFollow would then try to write a
                      // picture and a summary without a usable name.
                      if (file.empty())
                          throw ReportError("--png needs a file name");
                      o.Png = file;
                  }),
        cli::Text("csv", "FILE",
                  fmt::format("the run's records as CSV, a line a record as the fits see them (no\n"
                              "malformed line, far-off stamp or wrong clock's record; a repeat merged),\n"
                              "lines ending in CRLF; - for FILE writes it to stdout and the summary to\n"
                              "stderr. The columns:\n"
                              "{}\n"
                              "the time in UTC, the angle unwrapped into whole turns, the minor axis\n"
                              "from the harmonics (else Short), the angle as logged, fitted 1 where the\n"
                              "fits take the record; a value the record lacks is an empty field.\n"
                              "Humidity, pressure and the status word are not kept: the logs have them",
                              SampleCsvHeader(true)),
                  PathInto(o.Csv, "csv", "file")),
        cli::Text("windows-csv", "FILE",
                  fmt::format("the sliding windows as CSV, a line a window (- for stdout):\n"
                              "{}\n"
                              "start and end in UTC, the measured rate with its error, the Airy share\n"
                              "and the corrected rate, the records in the window",
                              WindowsCsvHeader()),
                  PathInto(o.WindowsCsv, "windows-csv", "file")),
        cli::Text("follow", "DIR",
                  "watch the console's working folder: read the records appended to its\n"
                  "logs (YY-MM-DD_HHMM.log; other files are no logs of the run) and new\n"
                  "sets as they start, and rewrite the picture, a\n"
                  "one-line summary on stdout and beside the picture (FILE with .txt\n"
                  "for its extension: --png now.png writes now.txt) every\n"
                  "--every seconds, until Ctrl-C or SIGTERM",
                  PathInto(o.FollowDir, "follow", "folder")),
        cli::Number("every", "SECONDS", {1, 86400}, "interval of --follow, {range} (default 300)",
                    cli::Into(o.EverySeconds)),
        cli::Flag("version", "the program's version", cli::Set(o.Version)),
        cli::Flag("help", "this text", cli::Set(o.Help)).WithShort('h'),
    };
    // Moves the rows out of own instead of copying their texts and setters; own is not used after
    // this.
    rows.insert(rows.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    return rows;
}

std::string UsageText() {
    // The rows need an object to refer to even when they are only listed; nothing reads it
    // afterwards.
    Options unused;
    return Intro + cli::HelpLines(OptionRows(unused), HelpColumn) + Outro;
}

// Returns options whose combination has been checked, or throws ReportError. The order of the
// checks matters: help and version come first, then the clashes between options, then the need for
// a log file.
Options ParseArguments(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> files;
    try {
        // The rows fill o while the arguments are read, and what belongs to no option comes back
        // as the operands, here the log files.
        files = cli::Parse(OptionRows(o), args, cli::Others::Operands);
    } catch (const cli::UsageError& e) {
        // Passes the reader's message on as a ReportError, so a bad option and a bad combination
        // reach the caller as the same type.
        throw ReportError(e.what());
    }
    // Leaves before the checks below, as otherwise --help alone would end in "no log file given".
    // Files is still empty in this case, even if log files were named.
    if (o.Help || o.Version)
        return o;
    o.Files.assign(files.begin(), files.end());
    // Two tables with different columns would follow each other in one stream. One of them on
    // stdout with the other in a file is accepted, and an option that was not given never equals
    // "-".
    if (o.Csv == "-" && o.WindowsCsv == "-")
        throw ReportError("--csv and --windows-csv cannot both write to stdout");
    // RunFollow writes only the picture and the one-line summary, so a CSV asked for along with it
    // would never appear.
    if (o.FollowDir && (o.Csv || o.WindowsCsv))
        throw ReportError("--csv and --windows-csv write a run read at once, not --follow");
    // RunFollow reads from FollowDir alone and would pass over files named here without a word.
    if (o.FollowDir && !o.Files.empty())
        throw ReportError("--follow reads its folder's logs: give no log file");
    if (!o.FollowDir && o.Files.empty())
        throw ReportError("no log file given");
    // From here on there is exactly one source of records: either FollowDir is set and Files is
    // empty, or FollowDir is unset and Files has at least one entry.
    return o;
}

} // namespace report
