#pragma once
// The JSON texts the page reads: the state, a record, the chart series, the event lines.
#include "web_model.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace web {

// A JSON string literal; bytes that are no valid UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);
// A number, or null when there is none or it is not finite.
std::string JsonNumber(std::optional<double> value);

// The record's values in display units, as members without braces: "time":…,"angle_deg":…
std::string RecordMembers(const Record& r);
std::string StateJson(const Snapshot& s);
// Samples from..to reduced to at most points per series, each bucket's minimum and maximum kept.
std::string SeriesJson(const SeriesView& samples, const RunReport* analysis, int64_t fromMs, int64_t toMs,
                       int points);
std::string EventJson(const run::Event& e);

} // namespace web
