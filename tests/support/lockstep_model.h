#pragma once
// The simulator's model in this process behind a loopback port, answering each command as pendulum-sim
// --lockstep does (the command taken, 100 ms of pendulum time, one report), so that a run can read the
// model's truth between ticks.
#include "pendulum_model.h"
#include "support/loopback_peer.h"

#include <string>

class LockstepModel {
public:
    explicit LockstepModel(const sim::Config& c) : model_(c) {}

    std::string Port() const { return peer_.Port(); }
    // Answers the console's command of the tick just run; false when none came within the wait. The
    // report waits in the console's socket for its next tick.
    bool Answer(int timeoutMs = 1000);
    const sim::PendulumModel& Model() const { return model_; }

private:
    LoopbackPeer peer_;
    sim::PendulumModel model_;
};
