#pragma once
// The window builder: makes the main window's widgets from the control catalogue, with their fonts,
// colours, texts, hints and geometry, and the static captions beside them.
#include "app/controls.h"
#include "app/widgets.h"

#include <QColor>
#include <QString>
#include <array>
#include <string_view>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The widget class that stands for each kind of control.
template <ControlKind K> struct WidgetOf;
template <> struct WidgetOf<ControlKind::Group> { using type = TGroupBox; };
template <> struct WidgetOf<ControlKind::Edit> { using type = TEditBox; };
template <> struct WidgetOf<ControlKind::EditNoTab> { using type = TEditBox; };
template <> struct WidgetOf<ControlKind::ReadOnly> { using type = TEditBox; };
template <> struct WidgetOf<ControlKind::Check> { using type = QCheckBox; };
template <> struct WidgetOf<ControlKind::Button> { using type = QPushButton; };
template <> struct WidgetOf<ControlKind::Lamp> { using type = QLabel; };
template <> struct WidgetOf<ControlKind::Memo> { using type = QPlainTextEdit; };
template <> struct WidgetOf<ControlKind::PaintBox> { using type = TPaintBox; };

using ControlWidgets = std::array<QWidget*, ControlCount>;

QColor ToQColor(TColor c);
QString Latin1(std::string_view text);

// The window's own font and colours: what its captions and its canvas ground are drawn with.
void DressWindow(QWidget& window);

// Every control of the catalogue as its look says, parents before their children; by identifier.
ControlWidgets BuildControls(QWidget& window);

// The static captions, on the window or the groups among widgets.
void BuildCaptions(QWidget& window, const ControlWidgets& widgets);

// Edit boxes whose group fills the ground beneath them with its colour and nothing else keep their
// drawn frame (TEditBox); the style that draws it is owned by the window.
void GroundEditBoxes(QWidget& window);
