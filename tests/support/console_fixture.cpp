#include "support/console_fixture.h"

#include <arpa/inet.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

void ConsoleTest::SetUp() {
    view.OnCheckChanged = [this](Ctl control) { RunHandler(console, control); };
    console.FormCreate(dir.Path().string() + "/");
}

void ConsoleTest::TearDown() {}

std::vector<std::string> ConsoleTest::DataLog() const {
    return ReadLines(Logging.LogFileName);
}
std::vector<std::string> ConsoleTest::EventLog() const {
    return ReadLines(Logging.EventLogFileName);
}
std::vector<std::string> ConsoleTest::HallLog() const {
    return ReadLines(Logging.HallDataLogFileName);
}

LoopbackPeer::LoopbackPeer(const char* address) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    ::inet_pton(AF_INET, address, &a.sin_addr);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("cannot bind loopback peer");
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
    buf.resize(static_cast<size_t>(n));
    return buf;
}

void LoopbackPeer::Reply(const std::vector<uint8_t>& bytes) {
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&lastSender_),
             sizeof lastSender_);
}

void LoopbackPeer::SendTo(const std::string& address, uint16_t port, const std::vector<uint8_t>& bytes) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}
