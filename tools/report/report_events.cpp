// The operator's actions from the event logs: each line's message classified by the console's words.
#include "report_events.h"

#include "report_run.h"

#include <utility>

#include <fstream>
#include <optional>

namespace report {

namespace fs = std::filesystem;

namespace {

// The mark a fact makes on the time axis, if any.
std::optional<ActionKind> ActionOf(const run::EventFact& f) {
    using run::FactKind;
    switch (f.Kind) {
    case FactKind::TalkOn:
    case FactKind::TalkOff:
        return ActionKind::Talk;
    case FactKind::Parameters:
        // A set opens with its settings; only a change later on is the operator's.
        if (f.Opening)
            return std::nullopt;
        return ActionKind::Settings;
    case FactKind::DriveEnabled:
    case FactKind::DriveDisabled:
    case FactKind::ForceResync:
        return ActionKind::Settings;
    case FactKind::Comment:
        return ActionKind::Comment;
    case FactKind::NewSet:
        return ActionKind::NewFile;
    case FactKind::LinkLost:
        return ActionKind::LinkLost;
    case FactKind::Line:
    case FactKind::LinkBack:
    case FactKind::MissedCenter:
    case FactKind::MissedRim1:
    case FactKind::MissedRim2:
    case FactKind::ClearCompass:
    case FactKind::Heap:
        break;
    }
    return std::nullopt;
}

} // namespace

std::optional<OperatorAction> ActionFrom(const run::EventFact& fact, bool& seenBanner) {
    const std::optional<ActionKind> kind = ActionOf(fact);
    if (!kind || !fact.TimeMs)
        return std::nullopt;
    // The run's first set is its start, not a new file.
    if (*kind == ActionKind::NewFile && !std::exchange(seenBanner, true))
        return std::nullopt;
    return OperatorAction{*fact.TimeMs, *kind, Printable(fact.Text, 60)};
}

std::vector<OperatorAction> ReadActions(const std::vector<fs::path>& eventLogs, const LocalClock* clock) {
    std::vector<OperatorAction> actions;
    bool seenBanner = false;
    for (const fs::path& file : eventLogs) {
        std::ifstream in(file, std::ios::binary);
        run::EventParser parser;
        std::vector<run::EventFact> facts;
        std::optional<int64_t> previousUtc;
        std::string line;
        while (std::getline(in, line))
            parser.Line(line, facts);
        for (run::EventFact& f : facts) {
            if (f.TimeMs && clock)
                f.TimeMs = clock->ToUtc(*f.TimeMs, previousUtc);
            if (auto a = ActionFrom(f, seenBanner))
                actions.push_back(std::move(*a));
        }
    }
    return actions;
}

std::vector<fs::path> EventLogsBeside(const std::vector<fs::path>& dataLogs) {
    std::vector<fs::path> events;
    for (fs::path f : dataLogs) {
        f.replace_extension(".event");
        std::error_code ec;
        if (fs::is_regular_file(f, ec))
            events.push_back(f);
    }
    return events;
}

} // namespace report
