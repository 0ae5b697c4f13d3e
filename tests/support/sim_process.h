#pragma once
// The real controller simulator as a child process on a free loopback port.
#include <string>
#include <sys/types.h>
#include <vector>

class SimProcess {
public:
    // Starts pendulum-sim with the given options plus --address 127.0.0.1 --port <free port>, and
    // waits until it listens. Its output goes to a file beside the test's working folder.
    explicit SimProcess(const std::vector<std::string>& options);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& Port() const { return port_; }
    // For signals: a simulator stopped with SIGSTOP is a controller that went silent.
    pid_t Pid() const { return pid_; }
    std::string Output() const;
    // SIGTERM and wait; returns the exit status (or -1).
    int Stop();

private:
    pid_t pid_ = -1;
    std::string port_;
    std::string outputFile_;
};

// A UDP port on 127.0.0.1 that was free a moment ago.
std::string FreeLoopbackPort();
