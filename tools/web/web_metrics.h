#pragma once
// The state for a monitoring system: Prometheus' text exposition format 0.0.4.
#include "web_model.h"

#include <string>

namespace web {

inline constexpr const char* MetricsType = "text/plain; version=0.0.4; charset=utf-8";

// The run's metrics named pendulum_…, in base units (seconds, meters, pascals, degrees), and the
// process's own; a value that is not known is left out, never NaN.
std::string MetricsText(const Snapshot& s, size_t streams);

} // namespace web
