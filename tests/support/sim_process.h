#pragma once
// The real controller simulator as a child process on a free loopback port.
#include "support/child_process.h"

#include <memory>
#include <string>
#include <vector>

class SimProcess {
public:
    // Starts pendulum-sim with the given options plus --address 127.0.0.1 --port <free port>, and
    // waits until it listens.
    explicit SimProcess(const std::vector<std::string>& options);
    // The same on the given port: a controller that comes back where it was.
    SimProcess(const std::vector<std::string>& options, const std::string& port);

    const std::string& Port() const { return port_; }
    // SIGSTOP makes a controller that went silent; SIGCONT brings it back.
    void Signal(int sig) { child_->Signal(sig); }
    // Its stdout and stderr so far.
    std::string Output() const;
    // sig (SIGKILL: a controller that dies) and wait; returns the exit status (or -1).
    int Stop(int sig = SIGTERM);

private:
    bool Start(const std::vector<std::string>& options);

    std::unique_ptr<ChildProcess> child_;
    std::string port_;
};
