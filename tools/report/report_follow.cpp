// Follow mode: the console's working folder read as it grows, the picture and one line rewritten.
#include "report_follow.h"

#include "report_chart.h"
#include "report_events.h"
#include "report_run.h"
#include "report_summary.h"
#include "util/replace_file.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace report {

namespace fs = std::filesystem;

fs::path SummaryPath(const fs::path& png) {
    fs::path p = png;
    return p.replace_extension(".txt");
}

namespace {

// Written beside and renamed over once on disk, so a reader never sees half a line.
void WriteAtomically(const fs::path& file, const std::string& text) {
    // ReplaceFile reports failure as text, and an empty string means success.
    if (const std::string error = ReplaceFile(file.string(), text); !error.empty())
        throw ReportError(fmt::format("cannot write {}: {}", file.string(), error));
}

} // namespace

// options.FollowDir must be set, as it is used unchecked. The event handler refers to actions and
// seenBanner here, so they are declared before the loop and last through it.
int RunFollow(const Options& options, const volatile std::sig_atomic_t& stop, std::ostream& out,
              std::ostream& err) {
    Session session(options.TimeZone, options.Analysis);
    std::vector<OperatorAction> actions;
    bool seenBanner = false;
    run::Handlers handlers;
    // Without Events no handler is set, actions stays empty and the picture gets no marks.
    if (options.Events)
        handlers.OnEvent = [&](const run::Event& e) {
            if (auto a = ActionFrom(e.Fact, seenBanner))
                actions.push_back(std::move(*a));
        };
    session.Follow(*options.FollowDir, std::move(handlers));
    // How many entries of each list have been printed. They outlive the rounds, so a later round
    // prints only what was added at a list's end.
    size_t listedMalformed = 0, listedOutliers = 0, listedClock = 0, listedWrong = 0;
    int64_t countedMalformed = 0;
    const auto every = std::chrono::milliseconds(static_cast<int64_t>(options.EverySeconds * 1000));
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
        session.Poll();
        run::Follower& follower = session.Followed();
        const ParsedLogs& logs = follower.Logs();
        for (; listedMalformed < logs.Malformed.Shown().size(); ++listedMalformed)
            err << logs.Malformed.Shown()[listedMalformed] << "\n";
        for (; listedOutliers < logs.Outliers.Shown().size(); ++listedOutliers)
            err << logs.Outliers.Shown()[listedOutliers] << "\n";
        for (; listedClock < logs.ClockFaults.Shown().size(); ++listedClock)
            err << logs.ClockFaults.Shown()[listedClock] << "\n";
        for (; listedWrong < logs.WrongClockFiles.size(); ++listedWrong)
            err << Describe(logs.WrongClockFiles[listedWrong]) << "\n";
        for (const std::string& notice : follower.TakeNotices())
            err << notice << "\n";
        // Only the first ProblemsShown lines are listed one by one; past that, the total is
        // printed in rounds where it has changed.
        if (logs.Malformed.Count() > static_cast<int64_t>(ProblemsShown) &&
            logs.Malformed.Count() != countedMalformed)
            err << logs.Malformed.Count() << " malformed lines in total so far\n";
        countedMalformed = logs.Malformed.Count();
        err.flush();

        const std::shared_ptr<const Measured> m = session.Measure();
        // Without a report the line says why, and it still goes to stdout and the text file, so a
        // reader can tell waiting from a stopped program.
        const std::string line =
            m->Rep ? FormatOneLine(*m->Rep, NowUtcMs()) : fmt::format("waiting: {}", m->Why);
        if (m->Rep && options.Png) {
            // A picture that cannot be written this time may be written the next.
            try {
                SaveChart(*m->Rep, m->Series, *options.Png, actions);
            } catch (const ReportError& e) {
                err << "pendulum-report: " << e.what() << std::endl;
            }
        }
        // std::endl flushes, so a program reading a pipe gets the line at once.
        out << line << std::endl;
        if (options.Png)
            WriteAtomically(SummaryPath(*options.Png), line + "\n");

        // Counts from the planned time, not from now, so work does not stretch the interval: after
        // a 4 s round at 300 s the wait is 296 s. A round that overruns is followed by the next
        // without a wait.
        next += every;
        while (!stop && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

} // namespace report
