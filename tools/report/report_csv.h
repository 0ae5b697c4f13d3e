#pragma once
// The CSV that the report writes and pendulum-web serves: a header naming each column with its unit
// (the data-record table's), lines ending in CRLF (RFC 4180), numbers unquoted, an empty field where a
// record lacks the value.
#include "report_analysis.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace report {

inline constexpr std::string_view CsvLineEnd = "\r\n";

// A record column's unit as a header word carries it: "mm", "deg", "c" for °C, "pct" for %.
std::string CsvUnit(Column c);

// The samples' header line, without its end: time, the angle unwrapped into whole turns, amplitude,
// minor axis and temperature, which series.csv has too; with reportColumns the report's own after them:
// the angle as logged and whether the fits take the record.
std::string SampleCsvHeader(bool reportColumns);
// The windows' header line, without its end: start, end, the measured rate and its error, the Airy
// share, the corrected rate, records.
std::string WindowsCsvHeader();
// A sample's line under that header, its time as the caller writes it; fitted only with the report's
// columns.
void AppendSampleCsv(std::string& out, std::string_view time, const Sample& s, std::optional<bool> fitted);

// "2025-02-03T07:04:09.046Z".
std::string UtcCsvTime(int64_t utcMs);

// Takes the text of a CSV in pieces, so that a year of records is never held as text at once.
using CsvPut = std::function<void(std::string_view)>;
// Every sample of the run (times in UTC) with the report's columns.
void WriteSamplesCsv(const SeriesView& series, const CsvPut& put);
void WriteWindowsCsv(const std::vector<WindowRate>& windows, const CsvPut& put);
// Writes what write puts to a new file renamed over file, or to out for "-". Throws ReportError.
void SaveCsv(const std::filesystem::path& file, const std::function<void(const CsvPut&)>& write,
             std::ostream& out);

} // namespace report
