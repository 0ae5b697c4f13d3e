// The operator's actions from the event logs: each line's message classified by the console's words.
#include "report_events.h"

#include "report_run.h"

#include <utility>

#include <fstream>
#include <optional>

namespace report {

namespace fs = std::filesystem;

std::optional<OperatorAction> ActionFrom(const run::EventFact& fact, bool& seenBanner) {
    const ActionKind kind = run::MarkOf(fact, seenBanner);
    if (kind == ActionKind::None)
        return std::nullopt;
    return OperatorAction{*fact.TimeMs, kind, Printable(fact.Text, 60)};
}

// Without a clock the times stay as logged.
std::vector<OperatorAction> ReadActions(const std::vector<fs::path>& eventLogs, const LocalClock* clock) {
    std::vector<OperatorAction> actions;
    // Kept across the files, so that only the run's first set counts as its start; the parser, the
    // facts and previousUtc begin anew with each file.
    bool seenBanner = false;
    for (const fs::path& file : eventLogs) {
        std::ifstream in(file, std::ios::binary);
        run::EventParser parser;
        std::vector<run::EventFact> facts;
        std::optional<int64_t> previousUtc;
        std::string line;
        // A file that did not open ends this loop at once and yields no facts.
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
    // Each path is a copy, so changing the extension leaves the caller's list alone.
    for (fs::path f : dataLogs) {
        f.replace_extension(".event");
        std::error_code ec;
        // The error_code overload does not throw: a path that cannot be examined is left out like
        // a missing one.
        if (fs::is_regular_file(f, ec))
            events.push_back(f);
    }
    return events;
}

} // namespace report
