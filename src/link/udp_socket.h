#pragma once
// A blocking UDP socket with a fixed peer: the kernel drops datagrams from any other sender.
#include <cstddef>
#include <string>

class UdpBlockSocket {
public:
    UdpBlockSocket();
    ~UdpBlockSocket();
    UdpBlockSocket(const UdpBlockSocket&) = delete;
    UdpBlockSocket& operator=(const UdpBlockSocket&) = delete;

    // Makes ip:port the peer; sends nothing. Returns false when the address cannot be used.
    bool Connect(const std::string& ip, const std::string& port);
    // Waits at most timeoutMs for one datagram from the peer and copies at most len bytes of it;
    // the rest of a longer datagram is dropped. Returns the bytes copied, 0 when none came.
    int RecvBufferEx(void* buffer, int len, int timeoutMs);
    // Sends the bytes as one datagram to the peer. Returns false when the send failed.
    bool SendString(const std::string& data);
    void CloseSocket();

    int Handle() const { return fd_; }

private:
    int fd_ = -1;
};
