#include "app/error_dialog.h"
#include "app/u_main.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Failures of the window's creation get a box of their own, shown once the loop runs.
    InstallErrorDialog(nullptr);
    TFrmMain window;
    InstallErrorDialog(&window);
    window.show();
    return app.exec();
}
