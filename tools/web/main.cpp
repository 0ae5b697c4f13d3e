// pendulum-web: the pendulum on a web page, read from the console's log folder.
#include "web_options.h"

#include <fmt/format.h>

#include <csignal>
#include <filesystem>
#include <thread>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int) {
    stopRequested = 1;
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
    std::error_code ec;
    if (!std::filesystem::is_directory(options.Model.Dir, ec)) {
        fmt::print(stderr, "pendulum-web: {} is no folder\n", options.Model.Dir.string());
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    web::Model model(options.Model);
    web::Server server(model, options.Server);
    if (!server.Bind()) {
        fmt::print(stderr, "pendulum-web: cannot listen on {}:{}\n", options.Server.Host,
                   options.Server.Port);
        return 1;
    }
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
    server.Run();
    stopRequested = 1;
    watcher.join();
    return 0;
}
