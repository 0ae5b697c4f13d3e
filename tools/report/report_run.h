#pragma once
// The run model's log types and readings, as the report's stages name them.
#include "report_text.h"
#include "run_log.h"
#include "run_zone.h"

namespace report {

using run::Column;
using run::ColumnCount;
using run::Describe;
using run::LocalClock;
using run::NowUtcMs;
using run::ParsedLogs;
using run::ProblemList;
using run::ProblemsShown;
using run::Record;
using run::Sample;
using run::WrongClockFile;
using run::WrongClockListing;

} // namespace report
