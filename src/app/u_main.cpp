#include "app/u_main.h"

#include "util/errors.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegion>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <type_traits>
#include <utility>

namespace {

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kLime(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kAqua(0, 255, 255);
const QColor kFuchsia(255, 0, 255);
const QColor kDarkGreen(0, 64, 0);
const QColor kBrown(128, 64, 0);

// The row of a group's top frame line: one caption height down.
int FrameLineTop(const QFontMetrics& caption) {
    return caption.height() + 1;
}

// Group boxes get a plain line frame under their caption: the default frame is a translucent shade
// that would tint the group's background away from its colour.
class GroupBoxStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_FrameGroupBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const int top = FrameLineTop(option->fontMetrics);
        painter->save();
        // Controls that stand on the caption line leave a gap in the frame.
        if (widget) {
            QRegion clip(option->rect);
            for (const QWidget* w : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (w->geometry().top() <= top)
                    clip -= w->geometry().adjusted(-2, 0, 2, 0);
            painter->setClipRegion(clip);
        }
        painter->setPen(QColor(128, 128, 128));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(0, top, -1, -1));
        painter->restore();
    }
};

// Edit boxes on plain ground draw their frame from the one they keep (see TEditBox).
class EditBoxStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        auto* box = element == PE_PanelLineEdit ? qobject_cast<const TEditBox*>(widget) : nullptr;
        const QPaintDevice* target = painter->paintEngine() ? painter->paintEngine()->paintDevice() : nullptr;
        if (box && target && target->devType() == QInternal::Image && painter->transform().isIdentity()) {
            const auto* image = static_cast<const QImage*>(target);
            if (image->devicePixelRatio() == 1.0)
                if (const QImage* panel =
                        const_cast<TEditBox*>(box)->Panel(*option, image->format(), *baseStyle())) {
                    painter->drawImage(option->rect.topLeft(), *panel);
                    return;
                }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

QFont MakeFont(const QString& family, int pixels, bool bold = false) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont Arial(int pixels, bool bold = false) {
    return MakeFont(QStringLiteral("Arial"), pixels, bold);
}
QFont Sans(int pixels) {
    return MakeFont(QStringLiteral("Sans"), pixels);
}

void SetColors(QWidget* w, const QColor& back, const QColor& text) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::WindowText, text);
    w->setPalette(pal);
}

void SetTextColor(QWidget* w, const QColor& text) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, text);
    w->setPalette(pal);
}

QFont Look(FontLook look) {
    switch (look) {
    case FontLook::Arial11:
        return Arial(11);
    case FontLook::Arial13:
        return Arial(13);
    case FontLook::Arial16Bold:
        return Arial(16, true);
    case FontLook::Arial24Bold:
        return Arial(24, true);
    case FontLook::Sans8:
        return Sans(8);
    case FontLook::Sans11:
        return Sans(11);
    case FontLook::Sans13:
        return Sans(13);
    }
    return Sans(11);
}

QColor ToQColor(TColor c) {
    return QColor::fromRgb(ToRgb(c));
}

QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// One control as the catalogue describes it.
QWidget* MakeControl(const ControlInfo& c, QWidget* parent) {
    const QString design = Latin1(c.Design);
    QWidget* w = nullptr;
    switch (c.Kind) {
    case ControlKind::Group: {
        auto* g = new TGroupBox(design, parent);
        SetColors(g, ToQColor(c.Color), kWhite);
        g->setAutoFillBackground(true);
        w = g;
        break;
    }
    case ControlKind::Edit:
    case ControlKind::EditNoTab:
    case ControlKind::ReadOnly: {
        auto* e = new TEditBox(parent);
        QPalette pal = e->palette();
        pal.setColor(QPalette::Text, kBlack);
        e->setPalette(pal);
        e->setText(design);
        e->setCursorPosition(0);
        if (c.Kind == ControlKind::ReadOnly)
            e->setReadOnly(true);
        // Out of the tab order, but a click gives focus so the text can be selected and copied.
        if (c.Kind != ControlKind::Edit)
            e->setFocusPolicy(Qt::ClickFocus);
        w = e;
        break;
    }
    case ControlKind::Check: {
        auto* b = new QCheckBox(design, parent);
        SetTextColor(b, ToQColor(c.Color));
        b->setChecked(c.Checked);
        w = b;
        break;
    }
    case ControlKind::Button:
        w = new QPushButton(design, parent);
        break;
    case ControlKind::Lamp: {
        auto* l = new QLabel(design, parent);
        l->setAutoFillBackground(true);
        SetColors(l, ToQColor(c.Color), kWhite);
        w = l;
        break;
    }
    case ControlKind::Memo: {
        auto* m = new QPlainTextEdit(parent);
        m->setReadOnly(true);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m->setTabChangesFocus(true);
        w = m;
        break;
    }
    case ControlKind::PaintBox:
        w = new TPaintBox(parent, c.Width, c.Height, c.Color);
        break;
    }
    w->setObjectName(Latin1(c.Name));
    QFont font = Look(c.Font);
    // The memo's pass lines are columns of numbers: a real monospace family, not a hint that a
    // proportional "Sans" ignores.
    if (c.Kind == ControlKind::Memo) {
        font.setFamily(QStringLiteral("DejaVu Sans Mono"));
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    }
    w->setFont(font);
    // The time display keeps its hint but never shows it: a tooltip must not cover the traces.
    if (c.Kind == ControlKind::PaintBox)
        w->setProperty("hint", Latin1(c.Hint));
    else if (!c.Hint.empty())
        w->setToolTip(Latin1(c.Hint));
    w->setGeometry(c.Left, c.Top, c.Width, c.Height);
    return w;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

TPaintBox::TPaintBox(QWidget* parent, int width, int height, TColor background)
    : QWidget(parent), canvas_(width, height, background), background_(background) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(width, height);
    canvas_.OnChange = [this](const QRect& r) { update(r); };
}

void TPaintBox::SetSize(int width, int height) {
    // Unchanged, nothing moves: what is drawn next repaints its own rectangle.
    if (width == canvas_.Width() && height == canvas_.Height())
        return;
    canvas_.SetSize(width, height, background_);
    resize(width, height);
    update();
}

void TPaintBox::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.drawImage(event->rect(), canvas_.Image(), event->rect());
}

// ---------------------------------------------------------------------------------------------------------

QRect TGroupBox::Inside() {
    if (inside_.isEmpty()) {
        // Below the top frame line and the caption's own rectangle, inside the other frame lines.
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        const QRect caption =
            style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
        const int top = std::max(FrameLineTop(fontMetrics()), caption.bottom()) + 1;
        inside_ = rect().adjusted(1, top, -1, -1);
    }
    return inside_;
}

void TGroupBox::paintEvent(QPaintEvent* event) {
    if (Inside().contains(event->region().boundingRect()))
        return;
    QGroupBox::paintEvent(event);
}

void TGroupBox::changeEvent(QEvent* event) {
    inside_ = QRect();
    QGroupBox::changeEvent(event);
}

void TGroupBox::resizeEvent(QResizeEvent* event) {
    inside_ = QRect();
    QGroupBox::resizeEvent(event);
}

void TEditBox::SetGround(const QColor& ground) {
    ground_ = ground;
    panel_ = QImage();
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TEditBox::paintEvent(QPaintEvent* event) {
    if (ground_) {
        // What the group would have filled beneath; the frame's rounded corners are drawn over it.
        QPainter ground(this);
        ground.fillRect(event->rect(), *ground_);
    }
    QLineEdit::paintEvent(event);
}

const QImage* TEditBox::Panel(const QStyleOption& option, QImage::Format format, const QStyle& style) {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(&option);
    if (!ground_ || !frame || option.rect != rect())
        return nullptr;
    if (panel_.isNull() || panel_.size() != rect().size() || panel_.format() != format ||
        panelState_ != option.state || panelPalette_ != option.palette.cacheKey()) {
        panel_ = QImage(rect().size(), format);
        panel_.fill(*ground_);
        QPainter p(&panel_);
        style.drawPrimitive(QStyle::PE_PanelLineEdit, frame, &p, this);
        panelState_ = option.state;
        panelPalette_ = option.palette.cacheKey();
    }
    return &panel_;
}

// ---------------------------------------------------------------------------------------------------------

TFrmMain::TFrmMain(const std::string& exeDir, bool startTimers)
    : QWidget(nullptr), canvas_(ClientWidth, ClientHeight, clr::SkyBlue), exeDir_(exeDir) {
    if (exeDir_.empty())
        exeDir_ = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    if (exeDir_.empty() || exeDir_.back() != '/')
        exeDir_ += '/';

    setObjectName(QStringLiteral("FrmMain"));
    setGeometry(840, 16, ClientWidth, ClientHeight);
    setFixedSize(ClientWidth, ClientHeight);
    setFont(Arial(13));
    SetColors(this, ToQColor(clr::SkyBlue), kBlack);
    // The canvas covers the whole client area; what is drawn there is repainted from it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    canvas_.OnChange = [this](const QRect& r) { update(r); };

    BuildControls();
    BuildCaptions();
    GroundEditBoxes();
    CreateTimers();
    console_ = std::make_unique<Console>(*this);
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

void TFrmMain::BuildControls() {
    for (const ControlInfo& c : Controls()) {
        QWidget* parent = c.Parent == Ctl::Window ? this : Widget(c.Parent);
        widgets_[static_cast<size_t>(c.Id)] = MakeControl(c, parent);
        lampColors_[static_cast<size_t>(c.Id)] = c.Color;
    }
#define PENDULUM_CONTROL_BIND(name, kind, ...)                                                               \
    name = static_cast<WidgetOf<ControlKind::kind>::type*>(Widget(Ctl::name));
    PENDULUM_CONTROLS(PENDULUM_CONTROL_BIND)
#undef PENDULUM_CONTROL_BIND

    auto* groupStyle = new GroupBoxStyle;
    for (const ControlInfo& c : Controls())
        if (c.Kind == ControlKind::Group)
            Widget(c.Id)->setStyle(groupStyle);
    // Parented last, so that it outlives the groups that use it.
    groupStyle->setParent(this);
}

void TFrmMain::BuildCaptions() {
    for (const CaptionInfo& c : Captions()) {
        auto* l = new QLabel(Latin1(c.Text), c.Parent == Ctl::Window ? this : Widget(c.Parent));
        l->setFont(Arial(11));
        SetTextColor(l, ToQColor(c.Color));
        l->adjustSize();
        l->move(c.Left, c.Top);
    }
}

// An edit box whose group fills the ground beneath it with its colour and nothing else: inside the
// frame, and overlapped by no other control or caption.
void TFrmMain::GroundEditBoxes() {
    auto* style = new EditBoxStyle;
    for (TEditBox* box : findChildren<TEditBox*>()) {
        auto* group = qobject_cast<TGroupBox*>(box->parentWidget());
        if (!group || !group->autoFillBackground() || !group->Inside().contains(box->geometry()))
            continue;
        bool alone = true;
        for (const QWidget* other : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            alone = alone && (other == box || !other->geometry().intersects(box->geometry()));
        if (!alone)
            continue;
        box->SetGround(group->palette().color(QPalette::Window));
        box->setStyle(style);
    }
    // Parented last, so that it outlives the boxes that use it.
    style->setParent(this);
}

void TFrmMain::CreateTimers() {
    std::array<QTimer**, 6> members{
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
    if (!grab().save(file, "PNG"))
        throw ConsoleError("Cannot save the window picture " + file.toStdString());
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
