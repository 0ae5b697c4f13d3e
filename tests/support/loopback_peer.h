#pragma once
// A UDP peer on a loopback address for tests, benchmarks and the fuzz harness: the other end of the
// console's link, or a client of the simulator.
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <vector>

// A UDP port of a loopback address that was free a moment ago.
uint16_t FreeLoopbackPort(const char* address = "127.0.0.1");

// Bound to a free port of a loopback address.
class LoopbackPeer {
public:
    explicit LoopbackPeer(const char* address = "127.0.0.1");
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::string Port() const { return std::to_string(port_); }
    // One datagram, or nothing within the wait (0: only one already there); remembers its sender
    // for Reply.
    std::optional<std::vector<uint8_t>> Receive(int timeoutMs = 1000);
    void Reply(const std::vector<uint8_t>& bytes);
    void Reply(const uint8_t* bytes, size_t size);
    // Sends to a port of a loopback address.
    void SendTo(const std::string& address, uint16_t port, const std::vector<uint8_t>& bytes);
    void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) { SendTo("127.0.0.1", port, bytes); }
    uint16_t LastSenderPort() const { return ntohs(lastSender_.sin_port); }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    sockaddr_in lastSender_{};
};
