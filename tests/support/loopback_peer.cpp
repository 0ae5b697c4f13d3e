/*
 * Opens a UDP socket on a free port of a loopback address and exchanges datagrams with the code
 * under test. Receive waits for a datagram and stores its sender, which Reply then uses as its
 * destination, so a Reply has to follow a successful Receive. SendTo takes its destination from
 * the caller and leaves the stored sender alone.
 */
#include "support/loopback_peer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in Loopback(const std::string& address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // The top byte must be 127, so a mistyped address throws here and no test traffic leaves the
    // machine.
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127)
        throw std::invalid_argument("not a loopback address: " + address);
    return a;
}

} // namespace

uint16_t FreeLoopbackPort(const char* address) {
    // The probe's destructor closes the socket on return: the port is free again but not reserved,
    // and another process may take it first.
    const LoopbackPeer probe(address);
    return static_cast<uint16_t>(std::stoi(probe.Port()));
}

LoopbackPeer::LoopbackPeer(const char* address) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(address, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error("cannot bind loopback peer");
    }
    // Binding to port 0 let the system choose; getsockname tells which port it took.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

LoopbackPeer::~LoopbackPeer() {
    ::close(fd_);
}

std::optional<std::vector<uint8_t>> LoopbackPeer::Receive(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return std::nullopt;
    std::vector<uint8_t> buf(2048);
    socklen_t len = sizeof lastSender_;
    const ssize_t n =
        ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&lastSender_), &len);
    if (n < 0)
        return std::nullopt;
    // An empty datagram gives an empty vector, not nullopt.
    buf.resize(static_cast<size_t>(n));
    return buf;
}

void LoopbackPeer::Reply(const std::vector<uint8_t>& bytes) {
    Reply(bytes.data(), bytes.size());
}

void LoopbackPeer::Reply(const uint8_t* bytes, size_t size) {
    ::sendto(fd_, bytes, size, 0, reinterpret_cast<const sockaddr*>(&lastSender_), sizeof lastSender_);
}

void LoopbackPeer::SendTo(const std::string& address, uint16_t port, const std::vector<uint8_t>& bytes) {
    const sockaddr_in a = Loopback(address, port);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}
