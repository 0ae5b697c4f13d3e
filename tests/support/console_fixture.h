#pragma once
// A console started afresh on plain state (no widgets) in a temporary working folder, and a scripted
// controller on loopback.
#include "app/console.h"
#include "app/text_view.h"
#include "support/test_support.h"
#include "util/errors.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <vector>

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Files of the current set.
    std::vector<std::string> DataLog() const;
    std::vector<std::string> EventLog() const;
    std::vector<std::string> HallLog() const;

    TempWorkDir dir;
    FixedClock clock;
    ErrorRecorder errors;
    TextView view;
    Console console{view};
    // The console's state under its own names.
    OperatorFlags& Flags = console.Flags;
    PendulumParameters& Params = console.Params;
    ControllerReadings& Readings = console.Readings;
    LinkState& Link = console.Link;
    CalcState& Calc = console.Calc;
    TCompass& Compass = console.Compass;
    LinGraphState& LinGraph = console.LinGraph;
    LoggingState& Logging = console.Logging;
    TimerState& Timers = console.Timers;
};

// A UDP peer bound to a free port of a loopback address.
class LoopbackPeer {
public:
    explicit LoopbackPeer(const char* address = "127.0.0.1");
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::string Port() const { return std::to_string(port_); }
    // One datagram, or nothing within the wait; remembers its sender for Reply.
    std::optional<std::vector<uint8_t>> Receive(int timeoutMs = 1000);
    void Reply(const std::vector<uint8_t>& bytes);
    // Sends to a given loopback port.
    void SendTo(const std::string& address, uint16_t port, const std::vector<uint8_t>& bytes);
    uint16_t LastSenderPort() const { return ntohs(lastSender_.sin_port); }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    sockaddr_in lastSender_{};
};
