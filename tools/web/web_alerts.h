#pragma once
// When the pendulum needs the operator: the link lost, no data, low amplitude, missed passes, reset
// or error bit; and the operator's own program told when an alert starts and ends. The console's own
// facts from its event log come first: its word that the controller went silent, the operator's Talk
// Off, its missed-pass lines, the set-point of its last parameter block.
#include "event_facts.h"
#include "logging/data_record.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace web {

struct AlertOptions {
    double StaleIntervals = 3;   // record intervals without a record
    double LowAmplitude = 0.8;   // fraction of the set-point amplitude
    double SetPointMm = 0;       // 0: the console's default set-point
    int MissedPerHour = 10;      // missed center and rim passes in the last hour
    bool AlertOnTalkOff = false; // the operator's Talk Off is an alert too, not only a state
    std::string Command;         // run on start and end of an alert; none when empty
    double CommandTimeoutS = 30; // a command still running then is ended
    int64_t TellGapMs = 60'000;  // the command hears of a kind at most once in this time
    // An alert that still stands this long after it was last told is told again (remind); 0: never.
    int64_t RemindAfterMs = 3'600'000;
};

// Whether the console talks to the controller, by its own event log.
enum class LinkState {
    Unknown, // no Talk On or Off read yet
    Talking, // Talk On, or reports again after a silence
    Lost,    // the console wrote that the controller stopped answering
    Off,     // the operator unticked Talk
};

// What the console's event facts tell the alerts, kept as they are read.
// The passes the controller may miss, in the order ConsoleFacts counts them.
inline constexpr std::string_view PassNames[] = {"centre", "rim_1", "rim_2"};

class ConsoleFacts {
public:
    void Add(const run::EventFact& f);
    LinkState Link() const { return link_; }
    int64_t LinkSinceMs() const { return linkSinceMs_; }
    // Off since the console started and nobody ticked Talk (not an operator's Talk Off).
    bool OffSinceStart() const { return link_ == LinkState::Off && offSinceStart_; }
    // "reports again after 12.3 s" once a lost link came back; empty before.
    const std::string& Recovery() const { return recovery_; }
    // Missed passes of each kind (centre, rim 1, rim 2) stamped after fromMs.
    std::array<int, 3> MissedSince(int64_t fromMs);
    // The set-point amplitude of the last parameter block, mm.
    std::optional<double> SetPointMm() const { return setPointMm_; }
    // Since the server started, the first reading's included.
    const std::array<int64_t, 3>& MissedTotal() const { return missedTotal_; }
    int64_t LinkLosses() const { return linkLosses_; }

private:
    LinkState link_ = LinkState::Unknown;
    int64_t linkSinceMs_ = 0;
    std::string recovery_;
    std::deque<std::pair<int64_t, int>> missed_; // time and kind 0..2, in the order read
    std::optional<double> setPointMm_;
    std::array<int64_t, 3> missedTotal_{};
    int64_t linkLosses_ = 0;
    bool offSinceStart_ = false;
};

// How soon the operator should look: critical when the run is not being measured at all.
using run::Severity;
using run::SeverityName;

struct AlertKind {
    std::string_view Name;
    Severity Level;
};
// Every kind of alert there is.
inline constexpr AlertKind AlertKinds[] = {
    {"link_lost", Severity::Critical},  {"no_data", Severity::Critical}, {"error", Severity::Critical},
    {"amplitude", Severity::Warning},   {"missed", Severity::Warning},   {"self_reset", Severity::Warning},
    {"self_resync", Severity::Warning}, {"talk_off", Severity::Info},
};
// A lamp that stays lit until cleared as an alert's kind: its name in lower case, "_" for a blank.
std::string LatchedKind(const record::StatusBit& b);
inline constexpr std::string_view NoDataKind = "no_data";
Severity SeverityOf(std::string_view kind);

struct Alert {
    std::string Kind; // one of AlertKinds
    int64_t SinceMs = 0;
    std::string Text;
};

// What the alerts look at, taken from the last records.
struct AlertInputs {
    int64_t NowMs = 0;
    std::optional<int64_t> LastMs;
    double IntervalMs = 0;
    std::optional<double> AmplitudeMm;
    std::array<int, 3> Missed{}; // centre, rim 1, rim 2 in the last hour
    uint16_t Status = 0;
    LinkState Link = LinkState::Unknown;
    int64_t LinkSinceMs = 0;
    std::string Recovery;                // how a lost link came back
    std::optional<double> LogSetPointMm; // from the console's last parameter block
};

// The alerts and the operator's command. The command runs once at a time for a kind, is ended after
// its timeout, and hears of a kind at most once a gap: changes within it are held, and only a state
// that still differs from the one last told is told when the gap has passed.
class Alerts {
public:
    explicit Alerts(AlertOptions options);
    ~Alerts();
    Alerts(const Alerts&) = delete;
    Alerts& operator=(const Alerts&) = delete;
    // Re-evaluates; returns the alerts that started and those that ended. Tends the commands too.
    std::pair<std::vector<Alert>, std::vector<Alert>> Update(const AlertInputs& in);
    // Reaps finished commands, ends those past their timeout, tells what is due. Called often, also
    // without new records, so that held tells and timeouts go on.
    void Tend(int64_t nowMs);
    // Ends the commands still running and waits for them: at shutdown.
    void EndCommands();
    const std::vector<Alert>& Active() const { return active_; }
    const AlertOptions& Options() const { return options_; }
    // The set-point the amplitude is held against: --set-point, else the log's, else the default.
    double SetPointMm() const;

private:
    // What the command last heard of a kind and what it is to hear.
    struct Tell {
        bool Told = false; // started, as last told
        std::optional<int64_t> ToldMs;
        bool Active = false;            // started, now
        Alert Latest;                   // the alert now, or the one that ended
        std::optional<int64_t> EndedMs; // when the one that ended did
    };
    struct Running {
        pid_t Pid = 0;
        int64_t StartedMs = 0; // steady clock
        std::optional<int64_t> TermMs;
        bool Killed = false;
    };

    AlertOptions options_;
    std::optional<double> logSetPointMm_;
    std::vector<Alert> active_;
    std::map<std::string, Tell, std::less<>> tells_;
    std::map<std::string, Running, std::less<>> running_; // a kind's command not yet reaped
};

// Starts PROGRAM phase kind severity text with an argv (no shell) in a process group of its own and
// does not wait; its pid, 0 when it could not be started.
pid_t RunAlertCommand(const std::string& program, const std::string& phase, const Alert& alert);

} // namespace web
