#include "support/sim_process.h"

#include "support/test_support.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

std::string FreeLoopbackPort() {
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

SimProcess::SimProcess(const std::vector<std::string>& options) {
    const std::string path = PENDULUM_SIM_PATH;
    if (path.empty())
        throw std::runtime_error("pendulum-sim was not built");
    char pattern[] = "/tmp/pendulum-sim-out-XXXXXX";
    const int out = ::mkstemp(pattern);
    outputFile_ = pattern;
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
        port_ = FreeLoopbackPort();
        std::vector<std::string> args{path, "--address", "127.0.0.1", "--port", port_};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::ftruncate(out, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, out, 2);
        pid_t pid = -1;
        if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start pendulum-sim");
        posix_spawn_file_actions_destroy(&actions);
        // Listening, or gone (the port was taken meanwhile): try another port.
        for (int i = 0; i < 500; ++i) {
            if (ReadAll(outputFile_).find("listening on") != std::string::npos) {
                pid_ = pid;
                break;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid_ < 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    ::close(out);
    if (pid_ < 0)
        throw std::runtime_error("pendulum-sim did not start: " + Output());
}

SimProcess::~SimProcess() {
    Stop();
    ::unlink(outputFile_.c_str());
}

std::string SimProcess::Output() const {
    return ReadAll(outputFile_);
}

int SimProcess::Stop() {
    if (pid_ < 0)
        return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
