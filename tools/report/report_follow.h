#pragma once
// Following the console's working folder: records are read as the console appends them.
#include "report_options.h"

#include <csignal>
#include <filesystem>
#include <iosfwd>

namespace report {

// The summary file beside the picture: report.png -> report.txt.
std::filesystem::path SummaryPath(const std::filesystem::path& png);

// Polls, measures and rewrites the picture and the one-line summary every options.EverySeconds
// until stop is set; returns the exit status.
int RunFollow(const Options& options, const volatile std::sig_atomic_t& stop, std::ostream& out,
              std::ostream& err);

} // namespace report
