#include "app/error_dialog.h"

#include "util/errors.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace {

struct DialogState {
    QPointer<QWidget> parent;
    QPointer<QMessageBox> box;
    QString latest;
    int earlier = 0;
};

DialogState& State() {
    static DialogState state;
    return state;
}

// The latest failure is the one the operator can still act on; the earlier ones are counted.
QString BoxText(const DialogState& s) {
    if (s.earlier == 0)
        return s.latest;
    return s.latest +
           QStringLiteral("\n\n(after %1 earlier error%2)").arg(s.earlier).arg(s.earlier == 1 ? "" : "s");
}

void OpenBox() {
    DialogState& s = State();
    if (!s.box || s.box->isVisible())
        return;
    if (!s.box->parentWidget() && s.parent)
        s.box->setParent(s.parent, s.box->windowFlags());
    s.box->open();
}

void ShowError(const std::string& message) {
    DialogState& s = State();
    s.latest = QString::fromStdString(message);
    if (s.box) {
        ++s.earlier;
        s.box->setText(BoxText(s));
        return;
    }
    s.earlier = 0;
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), s.latest, QMessageBox::Ok,
                                s.parent.data());
    box->setObjectName(QStringLiteral("ErrorDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Once answered the box is gone, and the next failure opens a new one.
    QObject::connect(box, &QDialog::finished, [] { State().box = nullptr; });
    s.box = box;
    // Opened from the event loop: a failure during start-up then shows over the window that follows.
    QMetaObject::invokeMethod(box, &OpenBox, Qt::QueuedConnection);
}

} // namespace

void InstallErrorDialog(QWidget* parent) {
    State().parent = parent;
    SetErrorReporter(ShowError);
}

QMessageBox* ErrorDialog() {
    return State().box.data();
}

QString ErrorDialogText() {
    const DialogState& s = State();
    return s.box ? s.box->text() : QString();
}
