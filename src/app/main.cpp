#include "app/error_dialog.h"
#include "app/instance_lock.h"
#include "app/u_main.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

int main(int argc, char** argv) {
    PrepareDisplayEnvironment();
    QApplication app(argc, argv);
    const InstanceLock lock(".");
    if (lock.Busy()) {
        std::fprintf(stderr, "pendulum-console: %s\n", lock.Reason().c_str());
        // Started from a desktop there is no terminal to read: the operator sees it in a box.
        if (qEnvironmentVariableIsEmpty("PENDULUM_NO_DIALOG") &&
            QGuiApplication::platformName() != "offscreen")
            QMessageBox::critical(nullptr, QStringLiteral("Pendulum console"),
                                  QString::fromStdString(lock.Reason()));
        return 1;
    }
    // Failures of the window's creation get a box of their own, shown once the loop runs.
    InstallErrorDialog(nullptr);
    TFrmMain window;
    InstallErrorDialog(&window);
    window.show();
    return app.exec();
}
