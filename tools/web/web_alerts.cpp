// Alert conditions over the last records and the operator's alert command.
#include "web_alerts.h"

#include "run_text.h"
#include "stamp_time.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace web {

namespace {

// How long an ended command has to go before it is killed.
constexpr int64_t KillGraceMs = 3000;

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Whether the child has gone; reaps it if so. An unknown pid counts as gone.
bool Reaped(pid_t pid) {
    return ::waitpid(pid, nullptr, WNOHANG) != 0;
}

} // namespace

std::string LatchedKind(const record::StatusBit& b) {
    std::string kind;
    for (const char c : b.Lamp)
        kind += c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return kind;
}

Severity SeverityOf(std::string_view kind) {
    for (const AlertKind& k : AlertKinds)
        if (k.Name == kind)
            return k.Level;
    return Severity::Warning;
}

Alerts::Alerts(AlertOptions options) : options_(std::move(options)) {}

Alerts::~Alerts() {
    EndCommands();
}

double Alerts::SetPointMm() const {
    if (options_.SetPointMm > 0)
        return options_.SetPointMm;
    return logSetPointMm_.value_or(PendulumParameters{}.SetPoint_Amplitude_mm);
}

void ConsoleFacts::Add(const run::EventFact& f) {
    using run::FactKind;
    if (!f.TimeMs)
        return;
    auto link = [&](LinkState s) {
        if (s != link_)
            linkSinceMs_ = *f.TimeMs;
        link_ = s;
    };
    switch (run::MeaningOf(f.Kind).Link) {
    case run::LinkEffect::Talking:
        if (f.Kind == FactKind::LinkBack && link_ == LinkState::Lost)
            recovery_ = fmt::format("reports again after {:.1f} s", f.Seconds);
        link(LinkState::Talking);
        break;
    case run::LinkEffect::Off:
        link(LinkState::Off);
        offSinceStart_ = false;
        break;
    case run::LinkEffect::Opens:
        // The console starts with Talk unticked; a set it opens at midnight or by New File Name says
        // nothing of the link, which talks on. A restarted console looks the same: its silence until
        // Talk On is the log's own.
        if (link_ == LinkState::Unknown) {
            link(LinkState::Off);
            offSinceStart_ = true;
        }
        break;
    case run::LinkEffect::Lost:
        recovery_.clear(); // an earlier loss's end is not this one's
        linkLosses_ += link_ != LinkState::Lost;
        link(LinkState::Lost);
        break;
    case run::LinkEffect::None:
        break;
    }
    switch (f.Kind) {
    case FactKind::MissedCenter:
    case FactKind::MissedRim1:
    case FactKind::MissedRim2:
        missed_.emplace_back(*f.TimeMs, static_cast<int>(f.Kind) - static_cast<int>(FactKind::MissedCenter));
        ++missedTotal_[static_cast<size_t>(missed_.back().second)];
        // A long run's first reading keeps no more than the last hour of them.
        while (missed_.front().first <= *f.TimeMs - stamps::MsPerHour)
            missed_.pop_front();
        break;
    case FactKind::Parameters:
        // The controller takes it as an unsigned 16-bit count: anything else is a damaged line.
        if (const auto mm = f.Value(run::SetPointName); mm && *mm > 0 && *mm <= 0xFFFF)
            setPointMm_ = static_cast<double>(*mm);
        break;
    default:
        break;
    }
}

std::array<int, 3> ConsoleFacts::MissedSince(int64_t fromMs) {
    // Read in time order: what lies an hour back is let go.
    while (!missed_.empty() && missed_.front().first <= fromMs)
        missed_.pop_front();
    std::array<int, 3> counts{};
    for (const auto& [t, kind] : missed_)
        counts[static_cast<size_t>(kind)] += t > fromMs;
    return counts;
}

std::pair<std::vector<Alert>, std::vector<Alert>> Alerts::Update(const AlertInputs& in) {
    logSetPointMm_ = in.LogSetPointMm;
    std::vector<Alert> now;
    // A link the console reports lost, or the operator stopped, explains the silence of the log.
    if (in.Link == LinkState::Lost)
        now.push_back({"link_lost", in.LinkSinceMs, "no reports from the controller"});
    if (in.Link == LinkState::Off && options_.AlertOnTalkOff)
        now.push_back({"talk_off", in.LinkSinceMs, "not talking: the operator stopped the link"});
    const bool silenceExplained = in.Link == LinkState::Lost || in.Link == LinkState::Off;
    if (in.LastMs && in.IntervalMs > 0 && !silenceExplained) {
        // Records come again some time after the link does: the silence counts from the later.
        const int64_t since =
            in.Link == LinkState::Talking ? std::max(*in.LastMs, in.LinkSinceMs) : *in.LastMs;
        const int64_t age = in.NowMs - since;
        if (static_cast<double>(age) > options_.StaleIntervals * in.IntervalMs)
            now.push_back({std::string(NoDataKind), since,
                           age < 120'000 ? fmt::format("no data for {} seconds", age / 1000)
                                         : fmt::format("no data for {} minutes", age / 60000)});
    }
    const double low = options_.LowAmplitude * SetPointMm();
    if (in.AmplitudeMm && *in.AmplitudeMm < low)
        now.push_back({"amplitude", in.NowMs,
                       fmt::format("amplitude {:.0f} mm, below {:.0f} mm", *in.AmplitudeMm, low)});
    const int missed = in.Missed[0] + in.Missed[1] + in.Missed[2];
    if (missed > options_.MissedPerHour)
        now.push_back({"missed", in.NowMs,
                       fmt::format("{} missed passes in the last hour (centre {}, rim 1 {}, rim 2 {})",
                                   missed, in.Missed[0], in.Missed[1], in.Missed[2])});
    // The lamps that stay lit until the operator clears them, by the console's names.
    for (const record::StatusBit& b : record::StatusBits)
        if (b.Latched && (in.Status & b.Mask))
            now.push_back({std::string(LatchedKind(b)), in.NowMs, fmt::format("{}: {}", b.Lamp, b.Meaning)});

    std::vector<Alert> started, ended;
    for (Alert& a : now) {
        auto old =
            std::find_if(active_.begin(), active_.end(), [&](const Alert& x) { return x.Kind == a.Kind; });
        if (old == active_.end())
            started.push_back(a);
        else if (a.Kind != NoDataKind)
            a.SinceMs = old->SinceMs;
    }
    for (const Alert& a : active_)
        if (std::none_of(now.begin(), now.end(), [&](const Alert& x) { return x.Kind == a.Kind; })) {
            ended.push_back(a);
            // The console says how long the controller was silent.
            if (a.Kind == "link_lost" && !in.Recovery.empty())
                ended.back().Text = in.Recovery;
        }
    active_ = std::move(now);
    if (!options_.Command.empty()) {
        // A tell held for a while says how things stand when it is told.
        auto note = [this, &in](const Alert& a, bool active) {
            Tell& t = tells_[a.Kind];
            if (t.Active && !active)
                t.EndedMs = in.NowMs;
            t.Active = active;
            t.Latest = a;
        };
        for (const Alert& a : ended)
            note(a, false);
        for (const Alert& a : active_)
            note(a, true);
    }
    Tend(in.NowMs);
    return {std::move(started), std::move(ended)};
}

void Alerts::Tend(int64_t nowMs) {
    const int64_t steady = SteadyMs();
    for (auto it = running_.begin(); it != running_.end();) {
        Running& r = it->second;
        if (Reaped(r.Pid)) {
            // What it left running in its group goes with it: a command that flaps could otherwise
            // leave a child a tell. The group keeps its number while any of it lives.
            ::kill(-r.Pid, SIGTERM);
            it = running_.erase(it);
            continue;
        }
        // The whole group: a script's own children go with it.
        if (!r.TermMs && static_cast<double>(steady - r.StartedMs) >= options_.CommandTimeoutS * 1000) {
            ::kill(-r.Pid, SIGTERM);
            r.TermMs = steady;
            fmt::print(stderr, "pendulum-web: the alert command for {} ({}) still ran after {} s: ended\n",
                       it->first, options_.Command, options_.CommandTimeoutS);
        } else if (r.TermMs && !r.Killed && steady - *r.TermMs >= KillGraceMs) {
            ::kill(-r.Pid, SIGKILL);
            r.Killed = true;
        }
        ++it;
    }
    for (auto& [kind, t] : tells_) {
        if (t.Active == t.Told || running_.contains(kind))
            continue;
        // A clock set back (summer time's end) holds no tell for an hour.
        if (t.ToldMs && nowMs - *t.ToldMs < options_.TellGapMs && nowMs >= *t.ToldMs)
            continue;
        // Told even when it cannot run, so that a missing program is said once a gap, not every poll.
        t.Told = t.Active;
        t.ToldMs = nowMs;
        Alert told = t.Latest;
        // An end says how long the alert stood.
        if (!t.Active && t.EndedMs)
            told.Text += fmt::format(" (it stood {})", run::FormatDuration(*t.EndedMs - told.SinceMs));
        if (const pid_t pid = RunAlertCommand(options_.Command, t.Active ? "start" : "end", told))
            running_[kind] = {pid, steady, std::nullopt, false};
    }
    // An alert nobody has seen to is told again, with how long it has stood, once an interval.
    for (auto& [kind, t] : tells_) {
        if (options_.RemindAfterMs <= 0 || !t.Active || !t.Told || !t.ToldMs || running_.contains(kind) ||
            nowMs - *t.ToldMs < options_.RemindAfterMs)
            continue;
        t.ToldMs = nowMs;
        Alert told = t.Latest;
        told.Text += fmt::format(" (standing for {})", run::FormatDuration(nowMs - told.SinceMs));
        if (const pid_t pid = RunAlertCommand(options_.Command, "remind", told))
            running_[kind] = {pid, steady, std::nullopt, false};
    }
}

void Alerts::EndCommands() {
    for (auto& [kind, r] : running_)
        if (!r.TermMs)
            ::kill(-r.Pid, SIGTERM);
    const int64_t killAt = SteadyMs() + KillGraceMs;
    for (;;) {
        std::erase_if(running_, [](const auto& kr) { return Reaped(kr.second.Pid); });
        if (running_.empty())
            return;
        if (SteadyMs() >= killAt)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto& [kind, r] : running_) {
        ::kill(-r.Pid, SIGKILL);
        while (::waitpid(r.Pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    running_.clear();
}

pid_t RunAlertCommand(const std::string& program, const std::string& phase, const Alert& alert) {
    std::vector<std::string> args = {program, phase, alert.Kind,
                                     std::string(SeverityName(SeverityOf(alert.Kind))), alert.Text};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // A group of its own, so that ending it ends what it started too.
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    // The server ignores SIGPIPE for its sockets; the command gets the usual default.
    sigset_t pipe;
    ::sigemptyset(&pipe);
    ::sigaddset(&pipe, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attr, &pipe);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    if (error != 0) {
        fmt::print(stderr, "pendulum-web: cannot run {}\n", program);
        return 0;
    }
    return pid;
}

} // namespace web
