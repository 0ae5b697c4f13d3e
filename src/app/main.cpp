// Program entry: the command line, the display, the one-console lock, then the window and its loop.
#include "app/error_dialog.h"
#include "app/instance_lock.h"
#include "app/u_main.h"
#include "link/controller_address.h"
#include "logging/file_open.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

std::string Usage() {
    const std::string builtIn = ControllerAddress{}.Text();
    return R"(Usage: pendulum-console [--controller HOST[:PORT]] [Qt options]

The operator's console for a long free pendulum: one window that talks with the controller board and
writes three dated log files into the working folder. Start it from the folder where the logs are to go.

  --controller HOST[:PORT]
               talk to the controller board at HOST, an IPv4 address or a name looked up once at
               start, on UDP port PORT (left out: the built-in port), instead of the built-in
               board (built in: )" +
           builtIn + R"()
  --help       show this text and exit
  --version    print the version and exit

The Qt toolkit's own options are accepted, for example -platform offscreen to run without a screen.
Exit status 0 when the window is closed, 1 when the console cannot start (no display, another console
in the folder, a lock file that cannot be used), 2 for an argument it does not know or a controller
it cannot use.
)";
}

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0];
}

// Without a display the platform plugin would abort with a message that names no way out.
bool HasDisplay(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-platform" || arg == "--platform" || arg == "-display" || arg == "--display")
            return true;
    }
    return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

// The offscreen and minimal platforms have no one to look at a box.
bool Interactive() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage().c_str(), stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("pendulum-console %s (%s)\n", PENDULUM_VERSION, VersionString);
            return 0;
        }
    }
    std::optional<ControllerAddress> controller;
    try {
        controller = TakeControllerOption(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "pendulum-console: --controller %s\nTry 'pendulum-console --help'.\n", e.what());
        return 2;
    }
    if (!HasDisplay(argc, argv)) {
        std::fputs("pendulum-console: no display: neither DISPLAY nor WAYLAND_DISPLAY is set (set "
                   "QT_QPA_PLATFORM=offscreen to run without a screen)\n",
                   stderr);
        return 1;
    }
    PrepareDisplayEnvironment();
    QApplication app(argc, argv);
    // The toolkit has taken its own options out; whatever is left is not ours either.
    if (argc > 1) {
        std::fprintf(stderr, "pendulum-console: unknown argument \"%s\"\nTry 'pendulum-console --help'.\n",
                     argv[1]);
        return 2;
    }
    const InstanceLock lock(WorkingFolder());
    // Without the lock a second console could be writing the same logs: only a folder that is gone
    // (which the logs report) lets the console go on.
    if (!lock.Held() && !lock.NoFolder()) {
        std::fprintf(stderr, "pendulum-console: %s\n", lock.Reason().c_str());
        // Started from a desktop there is no terminal to read: the operator sees it in a box.
        if (Interactive())
            QMessageBox::critical(nullptr, QStringLiteral("Pendulum console"),
                                  QString::fromStdString(lock.Reason()));
        return 1;
    }
    // Failures of the window's creation get a box of their own, shown once the loop runs.
    InstallErrorDialog(nullptr);
    TFrmMain window({}, true, controller);
    InstallErrorDialog(&window);
    window.show();
    return app.exec();
}
