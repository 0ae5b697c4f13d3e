#pragma once
// The texts the server answers: the state, a record, the chart series and the event lines as JSON,
// the series as CSV.
#include "web_model.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace web {

// A time (UTC, ms since 2000) in RFC 3339 with the zone's offset at that time, the wall clock the console
// stamped it by: "2025-02-03T07:04:09.300+01:00". Every time the server answers is written so.
std::string Rfc3339(int64_t utcMs, const run::LocalClock& zone);
// A time asked for (as UTC): RFC 3339 with "Z" or an offset, or a wall clock time of the zone without one as
// ParseIso reads it ("2025-02-03T07:04", a date alone is its midnight). A blank where the offset's "+"
// belongs is read as one: an unescaped "+" in a query arrives so.
std::optional<int64_t> ParseTime(std::string_view text, const run::LocalClock& zone);
// The same time as Unix seconds.
double UnixSeconds(int64_t utcMs);

// Members stay in the order they are set, not sorted: a document reads as it is built.
using JsonValue = nlohmann::ordered_json;
// A document's text, compact; bytes that are no valid UTF-8 become U+FFFD.
std::string JsonText(const JsonValue& json);
// A JSON string literal, written as JsonText writes strings.
std::string JsonString(std::string_view text);
// A number, or null when there is none or it is not finite; a whole one without a fraction.
JsonValue NumberJson(std::optional<double> value);
// NumberJson's text.
std::string JsonNumber(std::optional<double> value);

// A record's readings in display units; none where the record lacks them.
struct Readings {
    std::optional<double> AngleDeg, AmplitudeMm, MinorMm, TemperatureC, HumidityPct, PressureHpa, Status;
};
Readings ReadingsOf(const Record& r);

// What the link does: "talking", "lost", "off" or "no_data", one of LinkNames.
inline constexpr std::string_view LinkNames[] = {"talking", "lost", "off", "no_data"};
std::string_view LinkName(const Snapshot& s);

// What the visitors are told of the rate: the measured one once its stated error is under a twentieth
// of it and it agrees with the theory for the given latitude within three errors, else the theory's,
// as the rate expected. Check says how the measurement stands against the theory.
using report::TheoryCheck;
using report::TheoryCheckNames;
struct VisitorsRate {
    std::optional<double> Rate; // deg/h
    bool Measured = false;
    TheoryCheck Check = TheoryCheck::None;
};
VisitorsRate RateForVisitors(const RunReport* analysis, std::optional<double> theory);

// The record's time and values in display units: {"time":…,"angle_deg":…}
JsonValue RecordJson(const Record& r, const run::LocalClock& zone);
std::string StateJson(const Snapshot& s);
// Samples from..to reduced to at most points per series, each bucket's minimum and maximum kept.
std::string SeriesJson(const SeriesView& samples, const RunReport* analysis, int64_t fromMs, int64_t toMs,
                       int points, const run::LocalClock& zone);
// The samples from..to as CSV, a line a record under a header naming each column's unit; none when
// there are more than maxLines.
std::optional<std::string> SeriesCsv(const SeriesView& samples, int64_t fromMs, int64_t toMs, size_t maxLines,
                                     const run::LocalClock& zone);
// An event line as the API gives it, its time in RFC 3339 in the zone (null for a line without one).
JsonValue EventJson(const run::Event& e, const run::LocalClock& zone);

} // namespace web
