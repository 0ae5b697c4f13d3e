#pragma once
// pendulum-web under test: a log folder of records stamped around now, the server in this process
// on a free loopback port, and plain socket requests for what an HTTP client would refuse to send.
#include "web_model.h"
#include "web_server.h"

#include "run_zone.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <arpa/inet.h>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace webtest {

// A time zone for this process while it lives; the one before comes back after.
class ZoneFor {
public:
    explicit ZoneFor(const std::string& zone) {
        if (const char* tz = std::getenv("TZ"))
            previous_ = tz;
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~ZoneFor() {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ZoneFor(const ZoneFor&) = delete;
    ZoneFor& operator=(const ZoneFor&) = delete;

private:
    std::optional<std::string> previous_;
};

// "yy-mm-dd_hh:mm:ss~mmm" of a time in the records' form.
inline std::string Stamp(int64_t t) {
    const std::string iso = web::IsoTime(t); // 2025-02-03T07:04:09
    return fmt::format("{}-{}-{}_{}~{:>3}", iso.substr(2, 2), iso.substr(5, 2), iso.substr(8, 2),
                       iso.substr(11, 8), t % 1000);
}

// The console's name for a set it opened at t, by the clock that stamps its records: YY-MM-DD_HHMM.
inline std::string SetName(int64_t t) {
    const std::string s = Stamp(t);
    return s.substr(0, 8) + "_" + s.substr(9, 2) + s.substr(12, 2);
}

// The text after the stamp of a record as the console writes it, with this angle and status.
inline std::string RecordBody(int angle, int status = 13, int amplitudeMm = 230, int temp = 215) {
    return fmt::sprintf(
        " ,%6d, %8d, %8d, %4d, %8d, %4d, %8d, %4d, %6d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, "
        "%5d, %5d, ",
        status, 1000, 4487, 187, 40112, 96, 42371, 94, amplitudeMm * 10, 3, angle, 21, 2300, 30, angle,
        angle + 90, temp, 48, 10132);
}

// A data log of count records every intervalMs ending at endMs, the angle turning at rate deg/h.
inline void WriteLog(const std::filesystem::path& file, int64_t endMs, int count, int64_t intervalMs,
                     double rate = -11.85, double startAngle = 30) {
    std::ofstream out(file, std::ios::app);
    const int64_t start = endMs - (count - 1) * intervalMs;
    out << Stamp(start) << "** v 2024-08-08\n";
    for (int i = 0; i < count; ++i) {
        const int64_t t = start + i * intervalMs;
        const double deg = startAngle + rate * static_cast<double>(t - start) / 3'600'000;
        out << Stamp(t)
            << RecordBody(static_cast<int>(std::lround(deg - 360 * std::floor((deg + 180) / 360)))) << "\n";
    }
}

// The model and server on 127.0.0.1 with a free port, served from a thread.
class Running {
public:
    explicit Running(web::ModelOptions m, bool startWorker = true, web::ServerOptions s = {})
        : model_(std::move(m)) {
        s.Port = 0;
        server_ = std::make_unique<web::Server>(model_, s);
        if (!server_->Bind())
            throw std::runtime_error("cannot bind");
        if (startWorker)
            model_.Start();
        else
            model_.Step();
        thread_ = std::thread([this] { server_->Run(); });
    }
    ~Running() {
        model_.Stop();
        server_->Stop();
        thread_.join();
    }
    int Port() const { return server_->Port(); }
    web::Model& Model() { return model_; }
    std::string Url() const { return fmt::format("http://127.0.0.1:{}", Port()); }

private:
    web::Model model_;
    std::unique_ptr<web::Server> server_;
    std::thread thread_;
};

// A connected TCP socket to 127.0.0.1:port with receive timeout; closed on destruction.
class Socket {
public:
    // from: the loopback address to connect from (127.0.0.x), 0 for the kernel's choice; receiveBuffer:
    // the socket's receive buffer in bytes, 0 for the kernel's.
    Socket(int port, int timeoutMs = 3000, uint32_t from = 0, int receiveBuffer = 0)
        : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (from != 0) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            source.sin_addr.s_addr = htonl(from);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    bool Connected() const { return connected_; }
    int Fd() const { return fd_; }
    bool Send(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // Reads until the peer closes, the timeout passes or until holds; returns what came.
    std::string Receive(std::string_view until = {}) {
        std::string got;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
            if (!until.empty() && got.find(until) != std::string::npos)
                break;
        }
        return got;
    }

private:
    int fd_;
    bool connected_ = false;
};

// One request on its own connection; the whole answer as it came.
inline std::string Request(int port, std::string_view request, std::string_view until = {}) {
    Socket s(port, 5000); // a loaded machine may take seconds; an answer that does not come fails anyway
    if (!s.Connected() || !s.Send(request))
        return {};
    return s.Receive(until);
}

inline std::string Get(int port, std::string_view path) {
    return Request(port,
                   fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", path));
}

// The zone the server reads the stamps in when given none: this machine's.
inline const run::LocalClock& MachineZone() {
    static const run::LocalClock zone = run::LocalClock::Load("");
    return zone;
}

// What follows an answer's head.
inline std::string Body(const std::string& answer) {
    const size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

inline int StatusOf(const std::string& answer) {
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12)
        return 0;
    return std::atoi(answer.substr(9, 3).c_str());
}

} // namespace webtest
