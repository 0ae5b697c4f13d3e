#include "support/sim_process.h"

#include "support/loopback_peer.h"

#include <stdexcept>

SimProcess::SimProcess(const std::vector<std::string>& options) {
    const std::string path = PENDULUM_SIM_PATH;
    if (path.empty())
        throw std::runtime_error("pendulum-sim was not built");
    // Listening, or gone (the port was taken meanwhile): try another port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = std::to_string(FreeLoopbackPort());
        std::vector<std::string> args{"--address", "127.0.0.1", "--port", port_};
        args.insert(args.end(), options.begin(), options.end());
        child_ = std::make_unique<ChildProcess>(path, args);
        if (child_->WaitForOutput("listening on", 5000))
            return;
    }
    throw std::runtime_error("pendulum-sim did not start: " + Output());
}

std::string SimProcess::Output() const {
    return child_->Output() + child_->Errors();
}

int SimProcess::Stop() {
    return child_->Stop();
}
