// The test kits themselves: a child's output, environment, exit status and stop; a datagram there
// and back on loopback.
#include "support/child_process.h"
#include "support/loopback_peer.h"

#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(ChildProcessKit, KeepsOutputErrorsAndExitCode) {
    // The shell itself expands KIT_WORD, so "two extra" can appear only if the variable given in
    // the third argument reached the child.
    ChildProcess sh("/bin/sh", {"-c", "echo one; echo \"two $KIT_WORD\"; echo three >&2; exit 3"},
                    {"KIT_WORD=extra"});
    EXPECT_EQ(sh.WaitExit(), 3);
    EXPECT_EQ(sh.Output(), "one\ntwo extra\n");
    EXPECT_EQ(sh.Errors(), "three\n");
    EXPECT_FALSE(sh.Running());
}

TEST(ChildProcessKit, FindsLinesInTurnAndStopsOnSignal) {
    ChildProcess sh("/bin/sh",
                    {"-c", "echo a 1; echo b; echo a 2; trap 'exit 7' TERM; while :; do sleep 0.05; done"});
    EXPECT_EQ(sh.WaitForLine("a"), "a 1");
    // The search goes on after the previous match and passes over "b", so the third call, limited
    // to 100, has no "a" line left to find.
    EXPECT_EQ(sh.WaitForLine("a"), "a 2");
    EXPECT_FALSE(sh.WaitForLine("a", 100));
    EXPECT_TRUE(sh.Running());
    // The trap turns SIGTERM into exit code 7; the shell runs it once the current short sleep
    // ends.
    EXPECT_EQ(sh.Stop(SIGTERM), 7);
    EXPECT_FALSE(sh.Running());
}

TEST(ChildProcessKit, SignalEndsWithoutExitCodeAndMissingProgramThrows) {
    ChildProcess sleeper("/bin/sleep", {"30"});
    // SIGKILL cannot be trapped, so the child leaves no exit code, and -1 stands for that.
    EXPECT_EQ(sleeper.Stop(SIGKILL), -1);
    EXPECT_THROW(ChildProcess("/nonexistent/program", {}), std::runtime_error);
}

TEST(LoopbackPeerKit, SendsReceivesAndReplies) {
    LoopbackPeer a, b;
    EXPECT_FALSE(b.Receive(0));
    a.SendTo(static_cast<uint16_t>(std::stoi(b.Port())), {1, 2, 3});
    EXPECT_EQ(b.Receive(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(std::to_string(b.LastSenderPort()), a.Port());
    b.Reply({4});
    EXPECT_EQ(a.Receive(), (std::vector<uint8_t>{4}));
    EXPECT_THROW(a.SendTo("10.0.0.1", 9, {0}), std::invalid_argument);
    EXPECT_NE(FreeLoopbackPort(), 0);
}

} // namespace
