#pragma once
// The operator's actions read from the console's event logs (*.event): Talk On/Off, changed settings,
// comments and new sets of log files, for marks on the picture's time axis.
#include "report_text.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace report {

class LocalClock;

enum class ActionKind { Talk, Settings, Comment, NewFile };

struct OperatorAction {
    int64_t TimeMs = 0; // UTC when read with a clock, ms since 2000-01-01
    ActionKind Kind = ActionKind::Comment;
    std::string Text;
};

// What an event log's message tells, by the console's own words; false for its automatic messages
// (missed passes, heap changes) and the lines of a settings block.
class EventClassifier {
public:
    // message: the line after "stamp: ".
    bool Classify(std::string_view message, ActionKind& kind);

private:
    bool inSettings_ = false;
    bool afterBanner_ = false;
    bool firstBanner_ = true;
};

// The actions of the event logs, in file order; a file that cannot be read is skipped. The first
// file's opening set is the run's start, not a new file.
std::vector<OperatorAction> ReadActions(const std::vector<std::filesystem::path>& eventLogs,
                                        const LocalClock* clock);
// The event logs beside the data logs (a.log -> a.event) that exist.
std::vector<std::filesystem::path> EventLogsBeside(const std::vector<std::filesystem::path>& dataLogs);

} // namespace report
