/*
 * Launches the simulator on a loopback port and blocks until its output shows that it listens.
 * Start builds the command line from port_, so both constructors set that first; Output and Stop
 * go through child_, which Start creates.
 */
#include "support/sim_process.h"

#include "support/loopback_peer.h"

#include <stdexcept>

SimProcess::SimProcess(const std::vector<std::string>& options) {
    // Listening, or gone (the port was taken meanwhile): try another port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A new port for each attempt, since the previous one may have been taken between the
        // probe and the simulator's own bind.
        port_ = std::to_string(FreeLoopbackPort());
        if (Start(options))
            return;
    }
    throw std::runtime_error("pendulum-sim did not start: " + Output());
}

SimProcess::SimProcess(const std::vector<std::string>& options, const std::string& port) : port_(port) {
    if (!Start(options))
        throw std::runtime_error("pendulum-sim did not start on port " + port + ": " + Output());
}

bool SimProcess::Start(const std::vector<std::string>& options) {
    const std::string path = PENDULUM_SIM_PATH;
    if (path.empty())
        throw std::runtime_error("pendulum-sim was not built");
    std::vector<std::string> args{"--address", "127.0.0.1", "--port", port_};
    args.insert(args.end(), options.begin(), options.end());
    // Replacing child_ drops the child of a failed attempt, so Output then covers only the latest
    // one.
    child_ = std::make_unique<ChildProcess>(path, args);
    return child_->WaitForOutput("listening on", 5000);
}

std::string SimProcess::Output() const {
    return child_->Output() + child_->Errors();
}

int SimProcess::Stop(int sig) {
    return child_->Stop(sig);
}
