// One full 100 ms tick against the simulator in lockstep: receive, decode, analyse, draw on the compass
// with "Persistence" off, log, build and send the command.
#include "app/console.h"
#include "app/flags.h"
#include "app/text_view.h"
#include "logging/u_logging.h"
#include "util/u_timestrings.h"

#include <QGuiApplication>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

QGuiApplication& App() {
    static int argc = 1;
    static char name[] = "bench_tick";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(argc, argv);
    return app;
}

std::string FreePort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return std::to_string(ntohs(a.sin_port));
}

void BM_FullTickAgainstSimulator(benchmark::State& state) {
    App();
    const auto folder = std::filesystem::temp_directory_path() / "pendulum-bench-tick";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);

    const std::string port = FreePort();
    std::string sim = PENDULUM_SIM_PATH;
    std::vector<std::string> args{sim,         "--lockstep", "--quiet", "--seed", "3",
                                  "--address", "127.0.0.1",  "--port",  port};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, sim.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        state.SkipWithError("cannot start pendulum-sim");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    TextView view;
    Console console(view);
    console.FormCreate(folder.string() + "/");
    console.Link.ArduinoIP = "127.0.0.1";
    console.Link.ArduinoPort = port;
    view.SetCheckedQuiet(Ctl::CbxPersistence, false);
    console.Flags.Persistence = false;
    console.StartTalking();
    for (int i = 0; i < 100; ++i) // into the swing
        console.TimerSendTimer();
    int64_t ticks = 0;
    int64_t reports = 0;
    for (auto _ : state) {
        const uint8_t before = console.Link.InCount;
        console.TimerSendTimer();
        reports += console.Link.InCount != before;
        ++ticks;
    }
    state.counters["reports per tick"] = static_cast<double>(reports) / static_cast<double>(ticks);
    console.StopTalking();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_FullTickAgainstSimulator)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

} // namespace
