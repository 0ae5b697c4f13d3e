#pragma once
// The report's command line: its options, their checks and the help text.
#include "report_analysis.h"
#include "util/command_line.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace report {

struct Options {
    std::vector<std::filesystem::path> Files;
    AnalysisOptions Analysis;
    // The picture, and with --follow the one-line summary beside it: written only where asked, so
    // that a report run in any folder changes nothing there.
    std::optional<std::filesystem::path> Png;
    std::optional<std::filesystem::path> Csv;        // the records; "-": stdout
    std::optional<std::filesystem::path> WindowsCsv; // the sliding windows; "-": stdout
    std::optional<std::filesystem::path> FollowDir;
    double EverySeconds = 300;
    std::string TimeZone; // IANA name of the logs' local time; empty: the machine's zone
    bool Events = true;   // mark the operator's actions from the event logs beside the data logs
    bool Help = false;
    bool Version = false;

    // A CSV goes to stdout: the summary goes to stderr instead.
    bool CsvToStdout() const { return Csv == "-" || WindowsCsv == "-"; }
};
// The analysis options that pendulum-web takes too (--window, --latitude, --length): their rows,
// storing into a.
std::vector<cli::Option> AnalysisOptionRows(AnalysisOptions& a);
// --timezone, storing the zone's name into zone (the report's and pendulum-web's).
cli::Option TimeZoneRow(std::string& zone);
// All the report's rows, in the order of the help text, storing into o.
std::vector<cli::Option> OptionRows(Options& o);
// The arguments after the program's name. Throws ReportError for an unknown option, a missing or bad
// value, or no file.
Options ParseArguments(const std::vector<std::string>& args);
std::string UsageText();

} // namespace report
