#pragma once
// A program run as a child of a test: started with arguments and extra environment, its stdout and
// stderr kept in files (a chatty child never blocks on a full pipe), stopped when the test leaves it.
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QProcess;

class ChildProcess {
public:
    // Starts program in the current folder. Each env entry "NAME=value" is set over the inherited
    // environment. Throws when the program cannot start.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {});
    // Kills a child still running and removes its output files.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Running();
    // Waits until its stdout holds text; false when it ended or the time ran out first.
    bool WaitForOutput(const std::string& text, int timeoutMs = 10000);
    // Waits for a whole line of stdout holding text, after the last line found so; that line, or
    // nothing when the child ended or the time ran out first.
    std::optional<std::string> WaitForLine(const std::string& text, int timeoutMs = 10000);
    // The exit code once it ended within the wait; -1 when it did not end in time or a signal ended it.
    int WaitExit(int timeoutMs = 10000);
    // Sends sig and waits for the exit, as WaitExit; killed if it outlasts the wait.
    int Stop(int sig = SIGTERM, int timeoutMs = 30000);
    void Signal(int sig);
    // Stdout and stderr so far.
    std::string Output() const;
    std::string Errors() const;

private:
    // Polls found until true, the child ended or the time ran out; found's last answer.
    bool WaitUntil(const std::function<bool()>& found, int timeoutMs);

    std::unique_ptr<QProcess> process_;
    std::string folder_;
    size_t linesSeen_ = 0; // stdout bytes up to the end of the line WaitForLine found last
};
