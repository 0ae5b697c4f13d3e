// Alert conditions over the last records and the operator's alert command.
#include "web_alerts.h"

#include "link/datagrams.h"

#include <fmt/format.h>

#include <algorithm>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace web {

Alerts::Alerts(AlertOptions options) : options_(std::move(options)) {}

double Alerts::SetPointMm() const {
    return options_.SetPointMm > 0 ? options_.SetPointMm : PendulumParameters{}.SetPoint_Amplitude_mm;
}

std::pair<std::vector<Alert>, std::vector<Alert>> Alerts::Update(const AlertInputs& in) {
    std::vector<Alert> now;
    if (in.LastMs && in.IntervalMs > 0) {
        const int64_t age = in.NowMs - *in.LastMs;
        if (static_cast<double>(age) > options_.StaleIntervals * in.IntervalMs)
            now.push_back({"stale", *in.LastMs,
                           age < 120'000 ? fmt::format("no data for {} seconds", age / 1000)
                                         : fmt::format("no data for {} minutes", age / 60000)});
    }
    const double low = options_.LowAmplitude * SetPointMm();
    if (in.AmplitudeMm && *in.AmplitudeMm < low)
        now.push_back({"amplitude", in.NowMs,
                       fmt::format("amplitude {:.0f} mm, below {:.0f} mm", *in.AmplitudeMm, low)});
    if (in.MissedLastHour > options_.MissedPerHour)
        now.push_back(
            {"missed", in.NowMs, fmt::format("{} missed passes in the last hour", in.MissedLastHour)});
    if (in.Status & st::DidResetMyself)
        now.push_back({"reset", in.NowMs, "the controller reset itself"});
    if (in.Status & st::GeneralError)
        now.push_back({"error", in.NowMs, "the controller reports an error"});

    // Commands that have finished are reaped; their exit status is not needed.
    std::erase_if(children_, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
    std::vector<Alert> started, ended;
    for (Alert& a : now) {
        auto old =
            std::find_if(active_.begin(), active_.end(), [&](const Alert& x) { return x.Kind == a.Kind; });
        if (old == active_.end())
            started.push_back(a);
        else if (a.Kind != "stale")
            a.SinceMs = old->SinceMs;
    }
    for (const Alert& a : active_)
        if (std::none_of(now.begin(), now.end(), [&](const Alert& x) { return x.Kind == a.Kind; }))
            ended.push_back(a);
    active_ = std::move(now);
    if (!options_.Command.empty()) {
        for (const Alert& a : started)
            if (const pid_t pid = RunAlertCommand(options_.Command, "start", a))
                children_.push_back(pid);
        for (const Alert& a : ended)
            if (const pid_t pid = RunAlertCommand(options_.Command, "end", a))
                children_.push_back(pid);
    }
    return {std::move(started), std::move(ended)};
}

void MissedCounter::Add(int64_t timeMs, uint16_t status) {
    const int missed = ((status & st::MissedCenter) != 0) + ((status & st::MissedRim_1) != 0) +
                       ((status & st::MissedRim_2) != 0);
    window_.emplace_back(timeMs, missed);
    count_ += missed;
    while (!window_.empty() && window_.front().first <= timeMs - 3'600'000) {
        count_ -= window_.front().second;
        window_.pop_front();
    }
}

pid_t RunAlertCommand(const std::string& program, const std::string& phase, const Alert& alert) {
    std::vector<std::string> args = {program, phase, alert.Kind, alert.Text};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        fmt::print(stderr, "pendulum-web: cannot run {}\n", program);
        return 0;
    }
    return pid;
}

} // namespace web
