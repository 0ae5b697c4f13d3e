#pragma once
// The operator learns of a failed event from one message box, which shows the latest failure and
// counts the earlier ones.
#include <QString>

class QMessageBox;
class QWidget;

// Makes the message box the error reporter. The box is modal but opened without a nested event loop,
// so the handler that failed returns at once and the timers go on. parent may be null (start-up) and
// may be set later by calling this again; a box still waiting to open then opens over the new parent.
void InstallErrorDialog(QWidget* parent);

// The box while it is open (or about to open), else null.
QMessageBox* ErrorDialog();
// Its text, empty when there is none.
QString ErrorDialogText();
