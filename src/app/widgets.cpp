// The window's own widgets and styles: a paint box over a canvas, groups that skip repaints inside their
// frame, edit boxes that keep their drawn frame, and the two proxy styles that draw those frames.
#include "app/widgets.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QStyleOption>
#include <algorithm>

namespace {

// The row of a group's top frame line: one caption height down.
int FrameLineTop(const QFontMetrics& caption) {
    return caption.height() + 1;
}

} // namespace

// --- TPaintBox -------------------------------------------------------------------------------------------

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

// --- TGroupBox -------------------------------------------------------------------------------------------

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

// --- TEditBox --------------------------------------------------------------------------------------------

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

const QImage* TEditBox::Panel(const QStyleOption& option, QImage::Format format, const QStyle& style) const {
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

// --- Styles ----------------------------------------------------------------------------------------------

void GroupBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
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

void EditBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    const auto* box = element == PE_PanelLineEdit ? qobject_cast<const TEditBox*>(widget) : nullptr;
    const QPaintDevice* target = painter->paintEngine() ? painter->paintEngine()->paintDevice() : nullptr;
    if (box && target && target->devType() == QInternal::Image && painter->transform().isIdentity()) {
        const auto* image = static_cast<const QImage*>(target);
        if (image->devicePixelRatio() == 1.0)
            if (const QImage* panel = box->Panel(*option, image->format(), *baseStyle())) {
                painter->drawImage(option->rect.topLeft(), *panel);
                return;
            }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
