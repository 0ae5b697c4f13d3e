#pragma once
// The operator's actions read from the console's event logs (*.event): Talk On/Off, changed settings,
// comments and new sets of log files, and the controller's silences, for marks on the picture's time
// axis.
#include "event_facts.h"
#include "report_run.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// The mark's kind, by the run model's meaning of the fact.
using ActionKind = run::Mark;
inline constexpr int ActionKinds = run::MarkKinds;

struct OperatorAction {
    int64_t TimeMs = 0; // UTC when read with a clock, ms since 2000-01-01
    ActionKind Kind = ActionKind::Comment;
    std::string Text;
};

// The mark of one event fact, if it makes one; seenBanner: whether the run's first set was seen.
std::optional<OperatorAction> ActionFrom(const run::EventFact& fact, bool& seenBanner);
// The actions of the event logs, in file order; a file that cannot be read is skipped. The first
// file's opening set is the run's start, not a new file.
std::vector<OperatorAction> ReadActions(const std::vector<std::filesystem::path>& eventLogs,
                                        const LocalClock* clock);
// The event logs beside the data logs (a.log -> a.event) that exist.
std::vector<std::filesystem::path> EventLogsBeside(const std::vector<std::filesystem::path>& dataLogs);

} // namespace report
