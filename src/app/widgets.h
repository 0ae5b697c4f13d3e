#pragma once
// The window's own widgets and styles: the paint box, and the group and edit boxes that repaint ten
// times a second cheaply while drawing what plain Qt would.
#include "display/canvas.h"

#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QProxyStyle>
#include <QStyle>
#include <QWidget>
#include <optional>

// A paint box: a widget that shows its own canvas; whatever is drawn on the canvas stays on screen.
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    TPaintBox(QWidget* parent, int width, int height, TColor background);
    Canvas& Surface() { return canvas_; }
    void SetSize(int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Canvas canvas_;
    TColor background_;
};

// A group box whose inside is left to what lies beneath and to its children: a repaint that touches
// neither the frame nor the caption (a child box changing its text) draws nothing of the group.
class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;
    // The rectangle inside the frame line and below the caption, in the group's coordinates.
    QRect Inside();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect inside_; // empty until computed for the current size, font and caption
};

// An edit box. Standing on plain ground (inside a group, clear of its frame and of other controls) it
// paints that ground itself, so a new text repaints nothing beneath it, and it keeps its frame as the
// style draws it on that ground for the repaints that follow: the same pixels for a fraction of the
// work, ten times a second.
class TEditBox : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    void SetGround(const QColor& ground);
    // The frame and ground as the style draws them for this option, kept while the size, state and
    // palette stay; null where the box has no plain ground.
    const QImage* Panel(const QStyleOption& option, QImage::Format format, const QStyle& style) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> ground_;
    // A cache of what the style draws: filled while painting, which is const to the box.
    mutable QImage panel_;
    mutable QStyle::State panelState_;
    mutable qint64 panelPalette_ = 0;
};

// Group boxes get a plain line frame under their caption: the default frame is a translucent shade
// that would tint the group's background away from its colour.
class GroupBoxStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

// Edit boxes on plain ground draw their frame from the one they keep (see TEditBox).
class EditBoxStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};
