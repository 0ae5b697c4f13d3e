// The UDP socket with a fixed peer and a bounded wait.
#include "link/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

UdpBlockSocket::UdpBlockSocket() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

UdpBlockSocket::~UdpBlockSocket() {
    CloseSocket();
}

bool UdpBlockSocket::Connect(const std::string& ip, const std::string& port) {
    if (fd_ < 0)
        return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    char* end = nullptr;
    const long p = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || p <= 0 || p > 65535)
        return false;
    peer.sin_port = htons(static_cast<uint16_t>(p));
    if (::inet_pton(AF_INET, ip.c_str(), &peer.sin_addr) != 1)
        return false;
    // A connected datagram socket takes datagrams from this peer only.
    return ::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

int UdpBlockSocket::RecvBufferEx(void* buffer, int len, int timeoutMs) {
    if (fd_ < 0 || len <= 0)
        return 0;
    pollfd pfd{fd_, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&pfd, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return 0;
    // recv on a datagram socket takes one datagram; bytes beyond len are dropped by the kernel.
    const ssize_t n = ::recv(fd_, buffer, static_cast<size_t>(len), MSG_DONTWAIT);
    return n > 0 ? static_cast<int>(n) : 0;
}

bool UdpBlockSocket::SendString(const std::string& data) {
    if (fd_ < 0)
        return false;
    return ::send(fd_, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
           static_cast<ssize_t>(data.size());
}

void UdpBlockSocket::CloseSocket() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
