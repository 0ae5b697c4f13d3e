// pendulum-web: the pendulum on a web page, read from the console's log folder.
#include "web_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <thread>

namespace {

// The one signal for shutdown: OnSignal sets it, and so does main once the server has returned;
// the watcher thread polls it and then stops model and server. A handler may do little more than
// write a flag of this type.
volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int) {
    stopRequested = 1;
}

bool IsLoopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// Every connection is a descriptor: the soft limit is raised to what the connection limit needs.
void RaiseFileLimit(const web::Options& o) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return;
    // Asking for more than the hard limit would fail, so a lower hard limit wins. 1000 connections
    // under a hard limit of 4096 ask for 1064.
    const rlim_t want = std::min<rlim_t>(files.rlim_max, o.Server.MaxConnections + 64);
    // Only ever raised: a soft limit already high enough stays.
    if (files.rlim_cur < want) {
        files.rlim_cur = want;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

} // namespace

int main(int argc, char** argv) {
    web::Options options;
    try {
        options = web::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const web::ReportError& e) {
        fmt::print(stderr, "pendulum-web: {}\n{}", e.what(), web::UsageText());
        return 2;
    }
    if (options.Help) {
        fmt::print("{}", web::UsageText());
        return 0;
    }
    if (options.Version) {
        fmt::print("pendulum-web {}\n", PENDULUM_WEB_VERSION);
        return 0;
    }
    // A folder not there yet, or not readable yet (a service started before the disk or the console's
    // first run), is said and waited for: the page says so meanwhile, and no restart loop mends it.
    std::error_code ec;
    if (!std::filesystem::is_directory(options.Model.Dir, ec))
        fmt::print(stderr, "pendulum-web: {} is no folder{}; serving, and reading it once it is one\n",
                   options.Model.Dir.string(), ec ? fmt::format(" ({})", ec.message()) : std::string());
    std::signal(SIGPIPE, SIG_IGN);
    RaiseFileLimit(options);
    web::Model model(options.Model);
    web::Server server(model, options.Server);
    if (!server.Bind()) {
        fmt::print(stderr, "pendulum-web: cannot listen on {}:{}: {}\n", options.Server.Host,
                   options.Server.Port, server.BindError());
        return 1;
    }
    if (!IsLoopback(options.Server.Host))
        fmt::print(stderr,
                   "pendulum-web: warning: {} is reachable from other machines, without TLS and without a "
                   "password; put a reverse proxy in front (docs/web.md, \"Behind a reverse proxy with TLS "
                   "and a password\")\n",
                   options.Server.Host);
    model.Start();
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    fmt::print("pendulum-web: serving {} on http://{}:{}/\n", options.Model.Dir.string(), options.Server.Host,
               server.Port());
    std::fflush(stdout);
    std::thread watcher([&] {
        while (!stopRequested)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        model.Stop();
        server.Stop();
    });
    const bool served = server.Run();
    stopRequested = 1;
    watcher.join();
    if (!served) {
        fmt::print(stderr, "pendulum-web: cannot serve on {}:{}\n", options.Server.Host, server.Port());
        return 1;
    }
    return 0;
}
