// pendulum-sim: stands in for the pendulum's controller board on a UDP port, answering every command
// datagram with one report from the simulated pendulum; the socket, the clock and the status line.
#include "link/datagrams.h"
#include "options.h"
#include "pendulum_model.h"
#include "util/physics.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using sim::Options;
using sim::UsageError;

// Returned for a UsageError, which both the option parser and Listener throw, so a port in use
// exits like a bad option. Other exceptions give 1, a normal stop 0.
constexpr int ExitUsage = 2;
constexpr double TurnWindow_s = 600.0; // pendulum time over which the status line measures the turn

#ifndef PENDULUM_VERSION
#define PENDULUM_VERSION "unknown"
#endif

// Zero means no signal yet, as signal numbers are positive. volatile sig_atomic_t is the type a
// handler may write while the main flow reads it.
volatile std::sig_atomic_t StopSignal = 0;
void OnSignal(int sig) {
    StopSignal = sig;
}

// Owns the listening socket.
class Listener {
public:
    // The address checks come before the socket is created, so their throws leave no descriptor
    // behind. The text must be a numeric IPv4 address; a host name such as localhost is refused.
    Listener(const std::string& address, uint16_t port) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
            throw UsageError(fmt::format("--address: '{}' is no IPv4 address", address));
        if (sa.sin_addr.s_addr == htonl(INADDR_ANY))
            throw UsageError("--address: 0.0.0.0 would listen on every network; give a loopback or this "
                             "machine's own address");
        // Non-blocking because Drain reads until the queue is empty; on a blocking socket its last
        // read would hang and stop the status lines and the deadline check.
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0)
            throw std::runtime_error(fmt::format("cannot create a UDP socket: {}", std::strerror(errno)));
        // No SO_REUSEADDR: a second simulator on the same port must fail, not share the traffic.
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
            // Saved first, because close may overwrite errno.
            const int err = errno;
            // The destructor does not run for an object whose constructor throws, so the
            // descriptor has to be closed here.
            close(fd_);
            fd_ = -1;
            std::string why = std::strerror(err);
            if (err == EADDRINUSE)
                why = "the port is in use (another simulator or program listens there)";
            else if (err == EADDRNOTAVAIL)
                why = "the address does not belong to this machine";
            else if (err == EACCES)
                why = "permission denied (ports below 1024 need privileges)";
            throw UsageError(fmt::format("cannot listen on {}:{}: {}", address, port, why));
        }
    }
    ~Listener() {
        if (fd_ >= 0)
            close(fd_);
    }
    // A copy would close the same descriptor a second time.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Run waits in ppoll until a datagram, a status line or the deadline is due. Drain reads the
// datagrams and Answer turns a valid one into a report. Outside lockstep, FollowClock moves the
// pendulum on before a command is applied and before a status line is shown.
class Simulator {
public:
    // Members are initialised in the order of their declaration: model_ comes before start_, so
    // the time spent building the model is not counted as pendulum time, and lastStep_ and
    // nextStatus_ can use start_.
    Simulator(const Options& o, sim::Config model)
        : opt_(o), model_(model), start_(Clock::now()), lastStep_(start_),
          nextStatus_(start_ + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(o.StatusEvery_s))) {}

    // Returns 0 after SIGINT, SIGTERM or the end of the duration; a failed wait throws.
    int Run(const Listener& socket) {
        sigset_t block, waitMask;
        sigemptyset(&block);
        sigaddset(&block, SIGINT);
        // waitMask receives the mask from before this call. The two signals are then taken out of
        // it, in case the process was started with them blocked.
        sigaddset(&block, SIGTERM);
        // Blocked except inside ppoll, so a signal can never slip in between the check and the wait.
        sigprocmask(SIG_BLOCK, &block, &waitMask);
        sigdelset(&waitMask, SIGINT);
        sigdelset(&waitMask, SIGTERM);
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        // Installed after the signals are blocked: one that arrives in between stays pending and
        // reaches the handler in the first ppoll.
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);

        // Counts real time from the construction of the simulator, in lockstep too.
        const auto deadline =
            opt_.Duration_s ? std::optional(start_ + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(*opt_.Duration_s)))
                            : std::nullopt;
        while (StopSignal == 0) {
            auto now = Clock::now();
            if (deadline && now >= *deadline)
                break;
            if (now >= nextStatus_) {
                PrintStatus(now);
                // Advances from the due time, not from now, so small delays do not add up. If that
                // is still in the past, the missed lines are dropped: with 5 s intervals, a line
                // due at 10 s but reached at 17 s would give 15 s, so the next one is set to 18 s.
                nextStatus_ += std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(opt_.StatusEvery_s));
                if (nextStatus_ <= now)
                    nextStatus_ = now + std::chrono::seconds(1);
            }
            // Sleeps until the earlier of the next status line and the deadline; both are checked
            // at the top of the loop.
            auto wakeAt = nextStatus_;
            if (deadline && *deadline < wakeAt)
                wakeAt = *deadline;
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(wakeAt - now);
            timespec ts{};
            if (wait.count() > 0) {
                // ppoll needs tv_nsec below one second: 1.25 s is 1 250 000 000 ns and splits into
                // 1 s and 250 000 000 ns.
                ts.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
                ts.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
            }
            pollfd pfd{socket.Fd(), POLLIN, 0};
            // Swaps in waitMask for the length of the wait, so a stop signal ends it with EINTR.
            // That is no failure: the loop condition then sees StopSignal.
            const int n = ppoll(&pfd, 1, &ts, &waitMask);
            if (n < 0 && errno != EINTR)
                throw std::runtime_error(
                    fmt::format("waiting for commands failed: {}", std::strerror(errno)));
            if (n > 0)
                Drain(socket.Fd());
        }
        if (!opt_.Quiet) {
            const char* why = StopSignal == SIGINT    ? "interrupt"
                              : StopSignal == SIGTERM ? "terminate"
                                                      : "duration over";
            std::string line = fmt::format("pendulum-sim: stopped ({}) after {} commands, {} reports", why,
                                           commands_, reports_);
            if (ignored_ > 0)
                line += fmt::format(", {} other datagrams ignored", ignored_);
            std::printf("%s\n", line.c_str());
        }
        return 0;
    }

private:
    using Clock = std::chrono::steady_clock;

    // One wake-up may stand for several queued datagrams, so this reads on until recvfrom reports
    // an empty queue. They are answered in the order they are read.
    void Drain(int fd) {
        for (;;) {
            uint8_t buffer[64];
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            // MSG_TRUNC makes recvfrom return the datagram's real length even when it exceeds the
            // buffer, so a 100-byte datagram is reported as 100 bytes, not 64.
            const ssize_t got =
                recvfrom(fd, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
            // EAGAIN is the normal end, the queue being empty. Other errors are printed and leave
            // the simulator running.
            if (got < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && !opt_.Quiet)
                    std::fprintf(stderr, "pendulum-sim: receive failed: %s\n", std::strerror(errno));
                return;
            }
            // A datagram of the wrong size gets no report and does not advance a lockstep
            // pendulum. An empty one returns 0 and lands here too.
            if (got != OutMessageSize) {
                ++ignored_;
                if (!opt_.Quiet)
                    Say(fmt::format("ignored a {}-byte datagram (a command has {} bytes)", got,
                                    OutMessageSize));
                continue;
            }
            CommandDatagram bytes{};
            std::memcpy(bytes.data(), buffer, bytes.size());
            Answer(fd, DecodeCommand(bytes), from, fromLen);
        }
    }

    void Answer(int fd, const DecodedCommand& command, const sockaddr_in& to, socklen_t toLen) {
        ++commands_;
        std::vector<std::string> notes;
        // The order differs on purpose. In lockstep the command is applied first and acts during
        // the 100 ms that lead to its own report. In real time the interval already elapsed
        // belongs to the previous command, so the pendulum is brought up to now before the new one
        // is applied.
        if (opt_.Lockstep) {
            notes = model_.ApplyCommand(command);
            model_.Step(sim::ReportInterval_s);
        } else {
            FollowClock(Clock::now());
            notes = model_.ApplyCommand(command);
        }
        if (!opt_.Quiet)
            for (const auto& n : notes)
                Say(n);
        const ReportDatagram report = EncodeReport(model_.BuildReport());
        // A failed send is not repeated, so commands_ minus reports_ is the number of reports that
        // did not go out.
        if (sendto(fd, report.data(), report.size(), 0, reinterpret_cast<const sockaddr*>(&to), toLen) ==
            static_cast<ssize_t>(report.size()))
            ++reports_;
        else if (!opt_.Quiet)
            std::fprintf(stderr, "pendulum-sim: sending a report failed: %s\n", std::strerror(errno));
    }

    // Steps by the real time since the last step, whoever asked for it; commands and status lines
    // share lastStep_, so no interval is counted twice.
    void FollowClock(Clock::time_point now) {
        const double dt = std::chrono::duration<double>(now - lastStep_).count();
        if (dt > 0.0) {
            model_.Step(dt);
            lastStep_ = now;
        }
    }

    // Callers check Quiet before they call this. The stamp is pendulum time, not the time of day.
    void Say(const std::string& text) const {
        std::printf("[%s] %s\n", PendulumTime().c_str(), text.c_str());
    }

    // For 3725.4 s, whole is 3725: 1 hour, 62 % 60 = 2 minutes and 3725.4 - 3720 = 5.4 seconds,
    // giving 01:02:05.4. Hours do not wrap at 24.
    std::string PendulumTime() const {
        const double t = model_.Time_s();
        const auto whole = static_cast<long long>(std::floor(t));
        return fmt::format("{:02}:{:02}:{:04.1f}", whole / 3600, whole / 60 % 60,
                           t - static_cast<double>(whole / 60 * 60));
    }

    void PrintStatus(Clock::time_point now) {
        // Done before the Quiet test, so a silent simulator also keeps its pendulum moving while
        // no commands come.
        if (!opt_.Lockstep)
            FollowClock(now);
        if (opt_.Quiet)
            return;
        if (commands_ == 0) {
            Say("waiting for the console (tick Talk)");
            return;
        }
        Say(fmt::format(
            "commands {}  reports {}  true angle {:6.1f} deg  turn {} deg/h (Airy formula {:+.3f})  "
            "minor axis {:+.2f} mm  amplitude {:.1f} mm  drive width {:.0f}  sync {}",
            commands_, reports_, model_.TrueAngle_deg(), Rate(model_.TurnRate_degPerHour(TurnWindow_s)),
            model_.AiryRate_degPerHour(), model_.MinorAxis_mm(), model_.Amplitude_mm(), model_.DriveWidth(),
            model_.HaveSync() ? "yes" : "no"));
    }

    // A rate that is not finite is shown as still being measured.
    static std::string Rate(double degPerHour) {
        return std::isfinite(degPerHour) ? fmt::format("{:+.3f}", degPerHour) : std::string("(measuring)");
    }

    // Held by reference: the options must outlive the simulator.
    const Options& opt_;
    sim::PendulumModel model_;
    Clock::time_point start_;
    Clock::time_point lastStep_;
    Clock::time_point nextStatus_;
    uint64_t commands_ = 0;
    uint64_t reports_ = 0;
    uint64_t ignored_ = 0;
};

// Where the simulated pendulum departs from the ideal one, for the start line; empty for none.
std::string Departures(const sim::Config& c) {
    std::string out;
    auto add = [&out](const std::string& what) { out += (out.empty() ? "" : ", ") + what; };
    if (c.Anisotropy != 0.0)
        add(fmt::format("uneven suspension dT/T {:.2e} (long axis {:g} deg)", c.Anisotropy,
                        c.AnisotropyAxis_deg));
    if (c.Drive == sim::DriveKind::Centre)
        add("centre drive only");
    if (c.Drag == sim::DragKind::Quadratic)
        add(fmt::format("quadratic drag ({:g} s at {:g} mm)", c.DecayTime_s, c.Amplitude_mm));
    else if (c.DecayTime_s != sim::Config{}.DecayTime_s)
        add(fmt::format("decay {:g} s", c.DecayTime_s));
    if (c.ReleaseAtRest)
        add("released at rest");
    if (c.HallNonlinearity != 0.0)
        add(fmt::format("Hall cubic {:g}", c.HallNonlinearity));
    if (c.HallCrosstalk != 0.0)
        add(fmt::format("Hall crosstalk {:g}", c.HallCrosstalk));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // a pipe reader sees each line as it is written
    try {
        const Options opt = sim::ParseOptions(argc, argv);
        // ParseOptions has checked the whole command line by now, so a bad option next to --help
        // still ends in an error. No socket is opened for help or version.
        if (opt.Help) {
            std::fputs(sim::HelpText().c_str(), stdout);
            return 0;
        }
        if (opt.Version) {
            std::printf("pendulum-sim %s\n", PENDULUM_VERSION);
            return 0;
        }
        sim::Config model = opt.Model;
        // random_device yields 32 bits a call; two draws fill the upper and lower half. The start
        // line prints the seed so that it can be given again with --seed.
        model.Seed = opt.Seed
                         ? *opt.Seed
                         : (static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
        // Bound before the model is built and the start line printed: a port in use fails early,
        // and commands sent once that line appears wait in the socket's queue until Run reads
        // them.
        const Listener socket(opt.Address, opt.Port);
        Simulator simulator(opt, model);
        if (!opt.Quiet) {
            std::printf("pendulum-sim: listening on %s:%u (%s, seed %llu)\n", opt.Address.c_str(),
                        static_cast<unsigned>(opt.Port),
                        opt.Lockstep ? "lockstep: 100 ms per command" : "real time",
                        static_cast<unsigned long long>(model.Seed));
            std::printf("pendulum-sim: length %.3f m, period %.3f s, latitude %.2f deg, %s; expected turn: "
                        "Earth %+.3f deg/h, Airy formula %+.3f deg/h at %.0f by %+.1f mm\n",
                        physics::LengthFromPeriod_m(model.Period_s), model.Period_s, model.Latitude_deg,
                        model.Earth ? fmt::format("Earth turning {:g}x", model.Speedup).c_str() : "no Earth",
                        sim::FoucaultRate_degPerHour(model),
                        sim::AiryRate_degPerHour(model, model.Amplitude_mm, sim::StartMinorAxis_mm(model)),
                        model.Amplitude_mm, sim::StartMinorAxis_mm(model));
            if (const std::string faults = Departures(model); !faults.empty())
                std::printf("pendulum-sim: not ideal: %s\n", faults.c_str());
        }
        return simulator.Run(socket);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "pendulum-sim: %s\n(see pendulum-sim --help)\n", e.what());
        return ExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pendulum-sim: %s\n", e.what());
        return 1;
    }
}
