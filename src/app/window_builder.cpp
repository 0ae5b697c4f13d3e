// The window builder: one widget for each control of the catalogue, dressed as its look row says, the
// static captions, and the styles that the groups and the grounded edit boxes draw with.
#include "app/window_builder.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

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

QFont FontOf(FontLook look) {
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

// One control as the catalogue describes it.
QWidget* MakeControl(const ControlInfo& c, const ControlLook& look, QWidget* parent) {
    const QString design = Latin1(look.Design);
    QWidget* w = nullptr;
    switch (c.Kind) {
    case ControlKind::Group: {
        auto* g = new TGroupBox(design, parent);
        SetColors(g, ToQColor(look.Color), ToQColor(clr::White));
        g->setAutoFillBackground(true);
        w = g;
        break;
    }
    case ControlKind::Edit:
    case ControlKind::EditNoTab:
    case ControlKind::ReadOnly: {
        auto* e = new TEditBox(parent);
        QPalette pal = e->palette();
        pal.setColor(QPalette::Text, ToQColor(clr::Black));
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
        SetTextColor(b, ToQColor(look.Color));
        b->setChecked(look.Checked);
        w = b;
        break;
    }
    case ControlKind::Button:
        w = new QPushButton(design, parent);
        break;
    case ControlKind::Lamp: {
        auto* l = new QLabel(design, parent);
        l->setAutoFillBackground(true);
        SetColors(l, ToQColor(look.Color), ToQColor(clr::White));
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
        w = new TPaintBox(parent, look.Box.Width, look.Box.Height, look.Color);
        break;
    }
    w->setObjectName(Latin1(c.Name));
    QFont font = FontOf(look.Font);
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
        w->setProperty("hint", Latin1(look.Hint));
    else if (!look.Hint.empty())
        w->setToolTip(Latin1(look.Hint));
    w->setGeometry(look.Box.Left, look.Box.Top, look.Box.Width, look.Box.Height);
    return w;
}

QWidget* ParentOf(Ctl parent, QWidget& window, const ControlWidgets& widgets) {
    return parent == Ctl::Window ? &window : widgets[static_cast<size_t>(parent)];
}

} // namespace

QColor ToQColor(TColor c) {
    return QColor::fromRgb(ToRgb(c));
}

QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void DressWindow(QWidget& window) {
    window.setFont(Arial(13));
    SetColors(&window, ToQColor(clr::SkyBlue), ToQColor(clr::Black));
}

ControlWidgets BuildControls(QWidget& window) {
    ControlWidgets widgets{};
    for (const ControlInfo& c : Controls())
        widgets[static_cast<size_t>(c.Id)] = MakeControl(c, Look(c.Id), ParentOf(c.Parent, window, widgets));

    auto* groupStyle = new GroupBoxStyle;
    for (const ControlInfo& c : Controls())
        if (c.Kind == ControlKind::Group)
            widgets[static_cast<size_t>(c.Id)]->setStyle(groupStyle);
    // Parented last, so that it outlives the groups that use it.
    groupStyle->setParent(&window);
    return widgets;
}

void BuildCaptions(QWidget& window, const ControlWidgets& widgets) {
    for (const CaptionInfo& c : Captions()) {
        auto* l = new QLabel(Latin1(c.Text), ParentOf(c.Parent, window, widgets));
        l->setFont(Arial(11));
        SetTextColor(l, ToQColor(c.Color));
        l->adjustSize();
        l->move(c.Left, c.Top);
    }
}

// An edit box whose group fills the ground beneath it with its colour and nothing else: inside the
// frame, and overlapped by no other control or caption.
void GroundEditBoxes(QWidget& window) {
    auto* style = new EditBoxStyle;
    for (TEditBox* box : window.findChildren<TEditBox*>()) {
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
    style->setParent(&window);
}
