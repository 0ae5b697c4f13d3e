// The main window: TFrmMain's making, its timers and event wiring, and the ConsoleView its handlers
// read and write the controls through.
#include "app/u_main.h"

#include "util/errors.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <type_traits>

TFrmMain::TFrmMain(const std::string& exeDir, bool startTimers,
                   const std::optional<ControllerAddress>& controller)
    : QWidget(nullptr), canvas_(ClientWidth, ClientHeight, clr::SkyBlue), exeDir_(exeDir) {
    if (exeDir_.empty())
        exeDir_ = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    if (exeDir_.empty() || exeDir_.back() != '/')
        exeDir_ += '/';

    setObjectName(QStringLiteral("FrmMain"));
    setGeometry(840, 16, ClientWidth, ClientHeight);
    setFixedSize(ClientWidth, ClientHeight);
    DressWindow(*this);
    // The canvas covers the whole client area; what is drawn there is repainted from it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    canvas_.OnChange = [this](const QRect& r) { update(r); };

    widgets_ = BuildControls(*this);
    BindControls();
    BuildCaptions(*this, widgets_);
    GroundEditBoxes(*this);
    CreateTimers();
    console_ = std::make_unique<Console>(*this);
    if (controller)
        console_->UseController(*controller);
    // Design values are in place; from here on a change of a tick runs its handler.
    ConnectEvents();
    Memo->setFocus();

    Guarded([this] { console_->FormCreate(exeDir_); });
    if (startTimers) {
#define PENDULUM_TIMER_START(name, ...) name->start();
        PENDULUM_TIMERS(PENDULUM_TIMER_START)
#undef PENDULUM_TIMER_START
    }
}

TFrmMain::~TFrmMain() = default;

void TFrmMain::BindControls() {
#define PENDULUM_CONTROL_BIND(name, kind, ...)                                                               \
    name = static_cast<WidgetOf<ControlKind::kind>::type*>(Widget(Ctl::name));
    PENDULUM_CONTROLS(PENDULUM_CONTROL_BIND)
#undef PENDULUM_CONTROL_BIND
    for (const ControlInfo& c : Controls())
        lampColors_[static_cast<size_t>(c.Id)] = Look(c.Id).Color;
}

void TFrmMain::CreateTimers() {
    std::array<QTimer**, TimerCount> members{
#define PENDULUM_TIMER_ADDRESS(name, ...) &name,
        PENDULUM_TIMERS(PENDULUM_TIMER_ADDRESS)
#undef PENDULUM_TIMER_ADDRESS
    };
    for (size_t i = 0; i < members.size(); ++i) {
        const TimerInfo& info = Timers()[i];
        auto* t = new QTimer(this);
        t->setObjectName(Latin1(info.Name));
        t->setInterval(info.Interval);
        connect(t, &QTimer::timeout, this, [this, handler = info.Handler] { Run(handler); });
        *members[i] = t;
    }
}

void TFrmMain::ConnectEvents() {
    for (const ControlInfo& c : Controls()) {
        if (!c.Handler)
            continue;
        if (c.Kind == ControlKind::Check)
            connect(static_cast<QCheckBox*>(Widget(c.Id)), &QCheckBox::toggled, this,
                    [this, handler = c.Handler] { Run(handler); });
        else if (c.Kind == ControlKind::Button)
            connect(static_cast<QPushButton*>(Widget(c.Id)), &QPushButton::clicked, this,
                    [this, handler = c.Handler] { Run(handler); });
    }
}

void TFrmMain::Run(ConsoleHandler handler) {
    Guarded([this, handler] { (console_.get()->*handler)(); });
}

void TFrmMain::SaveWindowPicture(const QString& file) {
    if (const std::string error = SavePng(grab().toImage(), QFile::encodeName(file).toStdString());
        !error.empty())
        throw ConsoleError("Cannot save the window picture " + file.toStdString() + ": " + error);
}

void TFrmMain::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.drawImage(event->rect(), canvas_.Image(), event->rect());
}

// --- ConsoleView -----------------------------------------------------------------------------------------

namespace {
// Whether a control of this kind is a W: the catalogue knows every control's kind, so no run-time
// type query is made for each of the many updates a second.
template <class W> bool Holds(ControlKind kind) {
    switch (kind) {
#define PENDULUM_KIND_HOLDS(k)                                                                               \
    case ControlKind::k:                                                                                     \
        return std::is_base_of_v<W, WidgetOf<ControlKind::k>::type>;
        PENDULUM_KIND_HOLDS(Group)
        PENDULUM_KIND_HOLDS(Edit)
        PENDULUM_KIND_HOLDS(EditNoTab)
        PENDULUM_KIND_HOLDS(ReadOnly)
        PENDULUM_KIND_HOLDS(Check)
        PENDULUM_KIND_HOLDS(Button)
        PENDULUM_KIND_HOLDS(Lamp)
        PENDULUM_KIND_HOLDS(Memo)
        PENDULUM_KIND_HOLDS(PaintBox)
#undef PENDULUM_KIND_HOLDS
    }
    return false;
}

// A handler that asks a control for what it does not hold is a fault that ends the handler.
template <class W> W* As(QWidget* w, Ctl control, const char* kind) {
    if (!Holds<W>(Info(control).Kind))
        throw ConsoleError("The control " + w->objectName().toStdString() + " is no " + kind);
    return static_cast<W*>(w);
}
} // namespace

void TFrmMain::SetText(Ctl control, const std::string& text) {
    auto* e = As<QLineEdit>(Widget(control), control, "edit box");
    // Most boxes get the text they already hold ten times a second; setting it again would repaint.
    const QString q = QString::fromStdString(text);
    if (e->text() != q)
        e->setText(q);
    // Show the start of a text that is longer than its box.
    e->setCursorPosition(0);
}

std::string TFrmMain::Text(Ctl control) const {
    return As<QLineEdit>(Widget(control), control, "edit box")->text().toStdString();
}

bool TFrmMain::Checked(Ctl control) const {
    return As<QCheckBox>(Widget(control), control, "check box")->isChecked();
}

void TFrmMain::SetChecked(Ctl control, bool checked) {
    As<QCheckBox>(Widget(control), control, "check box")->setChecked(checked);
}

void TFrmMain::SetCheckedQuiet(Ctl control, bool checked) {
    auto* box = As<QCheckBox>(Widget(control), control, "check box");
    const QSignalBlocker quiet(box);
    box->setChecked(checked);
}

void TFrmMain::SetColor(Ctl control, TColor color) {
    auto* lamp = As<QLabel>(Widget(control), control, "lamp");
    // Most lamps keep their colour from one report to the next; looking up the palette costs more.
    TColor& shown = lampColors_[static_cast<size_t>(control)];
    if (shown == color)
        return;
    shown = color;
    QPalette pal = lamp->palette();
    pal.setColor(QPalette::Window, ToQColor(color));
    lamp->setPalette(pal);
}

TColor TFrmMain::Color(Ctl control) const {
    return FromRgb(As<QLabel>(Widget(control), control, "lamp")->palette().color(QPalette::Window).rgb());
}

void TFrmMain::SetCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

void TFrmMain::MemoAdd(const std::string& line) {
    QTextCursor append(Memo->document());
    append.movePosition(QTextCursor::End);
    if (memoEmpty_)
        memoEmpty_ = false;
    else
        append.insertBlock();
    append.insertText(QString::fromStdString(line));

    // Caret at the end of the whole text brings the newest line into view.
    QTextCursor caret = Memo->textCursor();
    caret.setPosition(Memo->document()->characterCount() - 1);
    Memo->setTextCursor(caret);
    Memo->ensureCursorVisible();
}

void TFrmMain::MemoClear() {
    Memo->clear();
    memoEmpty_ = true;
}

std::vector<std::string> TFrmMain::MemoLines() const {
    std::vector<std::string> lines;
    if (memoEmpty_)
        return lines;
    for (QTextBlock b = Memo->document()->begin(); b.isValid(); b = b.next())
        lines.push_back(b.text().toStdString());
    return lines;
}

Canvas& TFrmMain::LinGraphCanvas() {
    return LinGraph->Surface();
}

void TFrmMain::SetLinGraphSize(int width, int height) {
    LinGraph->SetSize(width, height);
}

void PrepareDisplayEnvironment() {
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}
