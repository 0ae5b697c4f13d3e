// The operator's actions from the event logs: each line's message classified by the console's words.
#include "report_events.h"

#include "report_read.h"
#include "report_time.h"

#include <fstream>
#include <optional>

namespace report {

namespace fs = std::filesystem;

namespace {

constexpr size_t StampLength = 21; // yy-mm-dd_hh:mm:ss~mmm

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace

bool EventClassifier::Classify(std::string_view m, ActionKind& kind) {
    const bool afterBanner = afterBanner_;
    afterBanner_ = false;
    if (inSettings_) {
        // The parameters follow "Changed Settings" up to a line of stars.
        if (StartsWith(m, "****"))
            inSettings_ = false;
        return false;
    }
    if (StartsWith(m, "** ")) {
        afterBanner_ = true;
        kind = ActionKind::NewFile;
        const bool first = firstBanner_;
        firstBanner_ = false;
        return !first;
    }
    if (m == "Changed Settings") {
        inSettings_ = true;
        // A set opens with its settings; only a change later on is the operator's.
        kind = ActionKind::Settings;
        return !afterBanner;
    }
    if (m == "Talk On" || m == "Talk Off") {
        kind = ActionKind::Talk;
        return true;
    }
    if (m == "Drive Enabled" || m == "Drive Disabled" || m == "ForceResync") {
        kind = ActionKind::Settings;
        return true;
    }
    if (m == "Missed Rim_1" || m == "Missed Rim_2" || m == "Center Pass Missed" ||
        m == "ClearCompass Click" || m == "Change found in Heap properties:" ||
        (m.find(" was:") != std::string_view::npos && m.find(" diff:") != std::string_view::npos))
        return false;
    if (m.empty())
        return false;
    kind = ActionKind::Comment;
    return true;
}

std::vector<OperatorAction> ReadActions(const std::vector<fs::path>& eventLogs, const LocalClock* clock) {
    std::vector<OperatorAction> actions;
    EventClassifier classifier;
    for (const fs::path& file : eventLogs) {
        std::ifstream in(file, std::ios::binary);
        std::optional<int64_t> previousUtc;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() < StampLength + 2 || line.compare(StampLength, 2, ": ") != 0)
                continue;
            const std::optional<int64_t> t = ParseStamp(std::string_view(line).substr(0, StampLength));
            if (!t)
                continue;
            const std::string_view message = std::string_view(line).substr(StampLength + 2);
            ActionKind kind{};
            if (!classifier.Classify(message, kind))
                continue;
            const int64_t at = clock ? clock->ToUtc(*t, previousUtc) : *t;
            actions.push_back({at, kind, Printable(message, 60)});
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
