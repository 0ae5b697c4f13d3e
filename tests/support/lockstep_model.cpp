/*
 * Takes the console's next command from the loopback peer, applies it to the model, moves the
 * model on by one report interval and sends the resulting report back to the command's sender.
 */
#include "support/lockstep_model.h"

#include "link/datagrams.h"

#include <algorithm>

bool LockstepModel::Answer(int timeoutMs) {
    // Datagrams of another size are no commands: the simulator ignores them too.
    for (;;) {
        // Each ignored datagram starts the wait anew.
        const auto bytes = peer_.Receive(timeoutMs);
        if (!bytes)
            return false;
        if (bytes->size() != OutMessageSize)
            continue;
        CommandDatagram command{};
        std::copy(bytes->begin(), bytes->end(), command.begin());
        model_.ApplyCommand(DecodeCommand(command));
        model_.Step(sim::ReportInterval_s);
        const ReportDatagram report = EncodeReport(model_.BuildReport());
        peer_.Reply(report.data(), report.size());
        return true;
    }
}
