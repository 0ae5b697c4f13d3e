#pragma once
// When the pendulum needs the operator: stale log, low amplitude, missed passes, reset or error bit;
// and the operator's own program told when an alert starts and ends.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace web {

struct AlertOptions {
    double StaleIntervals = 3; // record intervals without a record
    double LowAmplitude = 0.8; // fraction of the set-point amplitude
    double SetPointMm = 0;     // 0: the console's default set-point
    int MissedPerHour = 10;    // missed center and rim passes in the last hour
    std::string Command;       // run on start and end of an alert; none when empty
};

struct Alert {
    std::string Kind; // "stale", "amplitude", "missed", "reset", "error"
    int64_t SinceMs = 0;
    std::string Text;
};

// What the alerts look at, taken from the last records.
struct AlertInputs {
    int64_t NowMs = 0;
    std::optional<int64_t> LastMs;
    double IntervalMs = 0;
    std::optional<double> AmplitudeMm;
    int MissedLastHour = 0;
    uint16_t Status = 0;
};

class Alerts {
public:
    explicit Alerts(AlertOptions options);
    // Re-evaluates; returns the alerts that started and those that ended.
    std::pair<std::vector<Alert>, std::vector<Alert>> Update(const AlertInputs& in);
    const std::vector<Alert>& Active() const { return active_; }
    const AlertOptions& Options() const { return options_; }
    double SetPointMm() const;

private:
    AlertOptions options_;
    std::vector<Alert> active_;
    std::vector<pid_t> children_;
};

// Missed passes counted over the last hour of records.
class MissedCounter {
public:
    void Add(int64_t timeMs, uint16_t status);
    int Count() const { return count_; }

private:
    std::deque<std::pair<int64_t, int>> window_;
    int count_ = 0;
};

// Starts PROGRAM phase kind text with an argv (no shell) and does not wait; its pid, 0 when it
// could not be started.
pid_t RunAlertCommand(const std::string& program, const std::string& phase, const Alert& alert);

} // namespace web
