// Program entry: the command line, the display, the one-console lock, then the window and its loop.
#include "app/console_options.h"
#include "app/error_dialog.h"
#include "app/instance_lock.h"
#include "app/u_main.h"
#include "link/controller_address.h"
#include "logging/file_open.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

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
    ConsoleOptions options;
    try {
        options = TakeConsoleOptions(argc, argv);
    } catch (const cli::UsageError& e) {
        std::fprintf(stderr, "pendulum-console: %s\nTry 'pendulum-console --help'.\n", e.what());
        return 2;
    }
    if (options.Help) {
        std::fputs(ConsoleUsage().c_str(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("pendulum-console %s (%s)\n", PENDULUM_VERSION, VersionString);
        return 0;
    }
    std::optional<ControllerAddress> controller;
    try {
        if (options.Controller)
            controller = ParseControllerAddress(*options.Controller);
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
    // Once the loop runs, so that the tick starts as it does for a click.
    if (options.Talk)
        QTimer::singleShot(0, &window, [&window] { window.SetChecked(Ctl::CbxTalk, true); });
    return app.exec();
}
