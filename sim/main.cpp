// pendulum-sim: stands in for the pendulum's controller board on a UDP port, answering every command
// datagram with one report from the simulated pendulum.
#include "link/datagrams.h"
#include "pendulum_model.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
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
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int ExitUsage = 2;
constexpr double TurnWindow_s = 600.0; // pendulum time over which the status line measures the turn

#ifndef PENDULUM_VERSION
#define PENDULUM_VERSION "unknown"
#endif

volatile std::sig_atomic_t StopSignal = 0;
void OnSignal(int sig) {
    StopSignal = sig;
}

constexpr const char* HelpText = R"(Usage: pendulum-sim [OPTION]...
Stands in for the pendulum's controller board: listens on a UDP address and port and answers every
30-byte command datagram, to the address and port it came from, with one 41-byte report.

The simulated pendulum is a bob on a string (full restoring force, not the small-swing one) in the
frame of the rotating Earth, integrated from its equations of motion with the Coriolis force; the
centrifugal force is left out. Nothing prescribes how the swing turns: the Earth's turn (360 degrees
per sidereal day times the sine of the latitude, clockwise seen from above in the north) and the turn
of an open ellipse by itself (about (3/8) w a b / L^2, in the sense the bob runs round) come out of
the motion. Passes, counters, Hall sensors and coils are reported in the controller's terms: 41293
position counts per full swing, the half-swing flag and the counter restart at each centre pass, and
the centre-pass bit sits on the report nearest the pass.

Time: with --lockstep every command advances the pendulum by exactly 100 ms, so a test runs hours of
pendulum in seconds and, with --seed, reproducibly. Without it the pendulum follows the real clock.

Options:
  --address IPV4      address to listen on (default 127.0.0.1); a loopback or another address of
                      this machine, never the wildcard 0.0.0.0
  --port N            UDP port (default 8888)
  --lockstep          each command advances the pendulum by 100 ms
  --seed N            random seed (default: a fresh one, printed at start)
  --length M          string length in metres; the period follows from T = 2 pi sqrt(L / g),
                      g = 9.81 (the small-swing period; the finite swing's slightly longer one
                      comes out of the motion)
  --period S          full swing period in seconds instead (default 8, that is 15.90 m);
                      give --length or --period, not both
  --latitude DEG      latitude, north positive (default 52)
  --speedup F         the Earth turns F times faster (default 1); the ellipse's own turn is not
                      sped up, so it shrinks in share
  --no-earth          the Earth stands still: only the ellipse's own turn is left
  --angle DEG         direction of the swing at the start, ccw from east (default 30)
  --amplitude MM      amplitude at the start (default 230)
  --minor MM          signed minor axis at the start: the bob's distance from the centre as it
                      passes there; positive when it runs counter-clockwise (default 4)
  --minor-drift MM_PER_H
                      while the drive runs, the minor axis moves by this much per hour of pendulum
                      time (default 0), e.g. from -10 to +10 mm over a run
  --hall-zero NS,EW   zero offset of the two Hall pairs, in position units (default 0,0)
  --hall-noise N      Hall sensor noise, standard deviation in ADC counts (default 0.3)
  --miss-rate P       probability that a centre or rim pass goes unseen (default 0)
  --duration S        stop after S seconds of real time
  --status-every S    seconds of real time between status lines (default 5)
  --quiet             print nothing but errors
  --version           print the version and exit
  --help              show this text and exit

The swing decays by itself (amplitude e-folding time one hour). With Enable Drive the controller
pushes the bob at each centre pass to hold the set-point amplitude, and small sideways impulses at
the far ends hold the minor axis on its course (start value plus drift). Inconsistent parameters (a
look-for window that closes before it opens, minimum drive width above maximum) raise the
general-error bit. Every few seconds a status line shows the commands taken, the reports sent, the
true precession angle (direction of the farthest point of the half swing that carries the half-swing
flag, degrees ccw from east, as the console measures it), the turn rate measured from the motion over
the last 10 minutes of pendulum time with the Airy formula's value beside it, and the true minor axis;
until the first command it says that it waits for the console. Ctrl-C or SIGTERM stops it cleanly.
Exit code 2 for a bad option or an address or port that cannot be used.
)";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string Address = "127.0.0.1";
    uint16_t Port = 8888;
    bool Lockstep = false;
    std::optional<uint64_t> Seed;
    std::optional<double> Duration_s;
    double StatusEvery_s = 5.0;
    bool Quiet = false;
    bool Help = false;
    bool Version = false;
    sim::Config Model;
};

double ParseDouble(std::string_view name, std::string_view text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v))
        throw UsageError(fmt::format("{}: '{}' is not a number", name, text));
    return v;
}

uint64_t ParseUnsigned(std::string_view name, std::string_view text, uint64_t max) {
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || v > max)
        throw UsageError(fmt::format("{}: '{}' is not a whole number 0..{}", name, text, max));
    return v;
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    std::optional<double> period, length;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        bool hasValue = false;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        auto flag = [&] {
            if (hasValue)
                throw UsageError(fmt::format("{} takes no value", arg));
        };
        auto next = [&]() -> std::string_view {
            if (hasValue)
                return value;
            if (i + 1 >= argc)
                throw UsageError(fmt::format("{} needs a value", arg));
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            flag();
            o.Help = true;
        } else if (arg == "--version") {
            flag();
            o.Version = true;
        } else if (arg == "--no-earth") {
            flag();
            o.Model.Earth = false;
        } else if (arg == "--lockstep") {
            flag();
            o.Lockstep = true;
        } else if (arg == "--quiet") {
            flag();
            o.Quiet = true;
        } else if (arg == "--address") {
            o.Address = next();
        } else if (arg == "--port") {
            const auto p = ParseUnsigned(arg, next(), 65535);
            if (p == 0)
                throw UsageError("--port: must be 1..65535");
            o.Port = static_cast<uint16_t>(p);
        } else if (arg == "--seed") {
            o.Seed = ParseUnsigned(arg, next(), UINT64_MAX);
        } else if (arg == "--speedup") {
            o.Model.Speedup = ParseDouble(arg, next());
        } else if (arg == "--latitude") {
            o.Model.Latitude_deg = ParseDouble(arg, next());
        } else if (arg == "--period") {
            period = ParseDouble(arg, next());
        } else if (arg == "--length") {
            const double l = ParseDouble(arg, next());
            if (!(l > 0.0))
                throw UsageError("--length: must be above 0 m");
            length = l;
        } else if (arg == "--angle") {
            o.Model.StartAngle_deg = ParseDouble(arg, next());
        } else if (arg == "--amplitude") {
            o.Model.Amplitude_mm = ParseDouble(arg, next());
        } else if (arg == "--minor") {
            o.Model.MinorAxis_mm = ParseDouble(arg, next());
        } else if (arg == "--minor-drift") {
            o.Model.MinorDrift_mmPerHour = ParseDouble(arg, next());
        } else if (arg == "--status-every") {
            const double d = ParseDouble(arg, next());
            if (!(d >= 0.05) || d > 1e6)
                throw UsageError("--status-every: must be 0.05 s or more");
            o.StatusEvery_s = d;
        } else if (arg == "--hall-zero") {
            const std::string_view v = next();
            const auto comma = v.find(',');
            if (comma == std::string_view::npos)
                throw UsageError(fmt::format("--hall-zero: '{}' is not NS,EW", v));
            o.Model.HallZeroNS = ParseDouble(arg, v.substr(0, comma));
            o.Model.HallZeroEW = ParseDouble(arg, v.substr(comma + 1));
        } else if (arg == "--hall-noise") {
            o.Model.HallNoise = ParseDouble(arg, next());
        } else if (arg == "--miss-rate") {
            o.Model.MissRate = ParseDouble(arg, next());
        } else if (arg == "--duration") {
            const double d = ParseDouble(arg, next());
            if (!(d > 0.0) || d > 1e9)
                throw UsageError("--duration: must be above 0 seconds");
            o.Duration_s = d;
        } else {
            throw UsageError(fmt::format("unknown option '{}'", arg));
        }
    }
    if (period && length)
        throw UsageError("--length and --period both set the swing: give one of them");
    if (period)
        o.Model.Period_s = *period;
    if (length) {
        o.Model.Period_s = sim::PeriodFromLength_s(*length);
        if (!(o.Model.Period_s >= 1.0 && o.Model.Period_s <= 60.0))
            throw UsageError(fmt::format("--length: must be {:.2f}..{:.0f} m (a period of 1..60 s)",
                                         sim::LengthFromPeriod_m(1.0), sim::LengthFromPeriod_m(60.0)));
    }
    try {
        sim::Validate(o.Model);
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
    return o;
}

// Owns the listening socket.
class Listener {
public:
    Listener(const std::string& address, uint16_t port) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
            throw UsageError(fmt::format("--address: '{}' is no IPv4 address", address));
        if (sa.sin_addr.s_addr == htonl(INADDR_ANY))
            throw UsageError("--address: 0.0.0.0 would listen on every network; give a loopback or this "
                             "machine's own address");
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0)
            throw std::runtime_error(fmt::format("cannot create a UDP socket: {}", std::strerror(errno)));
        // No SO_REUSEADDR: a second simulator on the same port must fail, not share the traffic.
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
            const int err = errno;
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
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

class Simulator {
public:
    Simulator(const Options& o, sim::Config model)
        : opt_(o), model_(model), start_(Clock::now()), lastStep_(start_),
          nextStatus_(start_ + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(o.StatusEvery_s))) {}

    int Run(const Listener& socket) {
        sigset_t block, waitMask;
        sigemptyset(&block);
        sigaddset(&block, SIGINT);
        sigaddset(&block, SIGTERM);
        // Blocked except inside ppoll, so a signal can never slip in between the check and the wait.
        sigprocmask(SIG_BLOCK, &block, &waitMask);
        sigdelset(&waitMask, SIGINT);
        sigdelset(&waitMask, SIGTERM);
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);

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
                nextStatus_ += std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(opt_.StatusEvery_s));
                if (nextStatus_ <= now)
                    nextStatus_ = now + std::chrono::seconds(1);
            }
            auto wakeAt = nextStatus_;
            if (deadline && *deadline < wakeAt)
                wakeAt = *deadline;
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(wakeAt - now);
            timespec ts{};
            if (wait.count() > 0) {
                ts.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
                ts.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
            }
            pollfd pfd{socket.Fd(), POLLIN, 0};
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

    void Drain(int fd) {
        for (;;) {
            uint8_t buffer[64];
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t got =
                recvfrom(fd, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (got < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && !opt_.Quiet)
                    std::fprintf(stderr, "pendulum-sim: receive failed: %s\n", std::strerror(errno));
                return;
            }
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
        if (sendto(fd, report.data(), report.size(), 0, reinterpret_cast<const sockaddr*>(&to), toLen) ==
            static_cast<ssize_t>(report.size()))
            ++reports_;
        else if (!opt_.Quiet)
            std::fprintf(stderr, "pendulum-sim: sending a report failed: %s\n", std::strerror(errno));
    }

    void FollowClock(Clock::time_point now) {
        const double dt = std::chrono::duration<double>(now - lastStep_).count();
        if (dt > 0.0) {
            model_.Step(dt);
            lastStep_ = now;
        }
    }

    void Say(const std::string& text) const {
        std::printf("[%s] %s\n", PendulumTime().c_str(), text.c_str());
    }

    std::string PendulumTime() const {
        const double t = model_.Time_s();
        const auto whole = static_cast<long long>(std::floor(t));
        return fmt::format("{:02}:{:02}:{:04.1f}", whole / 3600, whole / 60 % 60,
                           t - static_cast<double>(whole / 60 * 60));
    }

    void PrintStatus(Clock::time_point now) {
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

    static std::string Rate(double degPerHour) {
        return std::isfinite(degPerHour) ? fmt::format("{:+.3f}", degPerHour) : std::string("(measuring)");
    }

    const Options& opt_;
    sim::PendulumModel model_;
    Clock::time_point start_;
    Clock::time_point lastStep_;
    Clock::time_point nextStatus_;
    uint64_t commands_ = 0;
    uint64_t reports_ = 0;
    uint64_t ignored_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // a pipe reader sees each line as it is written
    try {
        const Options opt = ParseOptions(argc, argv);
        if (opt.Help) {
            std::fputs(HelpText, stdout);
            return 0;
        }
        if (opt.Version) {
            std::printf("pendulum-sim %s\n", PENDULUM_VERSION);
            return 0;
        }
        sim::Config model = opt.Model;
        model.Seed = opt.Seed
                         ? *opt.Seed
                         : (static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
        const Listener socket(opt.Address, opt.Port);
        Simulator simulator(opt, model);
        if (!opt.Quiet) {
            std::printf("pendulum-sim: listening on %s:%u (%s, seed %llu)\n", opt.Address.c_str(),
                        static_cast<unsigned>(opt.Port),
                        opt.Lockstep ? "lockstep: 100 ms per command" : "real time",
                        static_cast<unsigned long long>(model.Seed));
            std::printf("pendulum-sim: length %.3f m, period %.3f s, latitude %.2f deg, %s; expected turn: "
                        "Earth %+.3f deg/h, Airy formula %+.3f deg/h at %.0f by %+.1f mm\n",
                        sim::LengthFromPeriod_m(model.Period_s), model.Period_s, model.Latitude_deg,
                        model.Earth ? fmt::format("Earth turning {:g}x", model.Speedup).c_str() : "no Earth",
                        sim::FoucaultRate_degPerHour(model),
                        sim::AiryRate_degPerHour(model.Period_s, model.Amplitude_mm, model.MinorAxis_mm),
                        model.Amplitude_mm, model.MinorAxis_mm);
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
