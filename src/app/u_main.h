#pragma once
// The main window: every control and timer of the catalogue as a member under its own name, the
// window's drawing surface, and the wiring that runs each event's handler inside the error guard.
#include "app/console.h"
#include "app/console_view.h"
#include "display/canvas.h"

#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QString>
#include <QStyle>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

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
    const QImage* Panel(const QStyleOption& option, QImage::Format format, const QStyle& style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> ground_;
    QImage panel_;
    QStyle::State panelState_;
    qint64 panelPalette_ = 0;
};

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

class TFrmMain : public QWidget, public ConsoleView {
    Q_OBJECT
public:
    // exeDir: the folder that holds the parameter file (the executable's folder when empty).
    // startTimers false leaves the six timers stopped, so that tests drive the handlers themselves.
    explicit TFrmMain(const std::string& exeDir = {}, bool startTimers = true);
    ~TFrmMain() override;
    TFrmMain(const TFrmMain&) = delete;
    TFrmMain& operator=(const TFrmMain&) = delete;

    Console& console() { return *console_; }
    // Runs one of the console's handlers as the event loop does: inside the error guard.
    void Run(ConsoleHandler handler);

    // Saves a picture of the window as PNG; throws ConsoleError when the file cannot be written.
    void SaveWindowPicture(const QString& file);

    // ConsoleView.
    void SetText(Ctl control, const std::string& text) override;
    std::string Text(Ctl control) const override;
    bool Checked(Ctl control) const override;
    void SetChecked(Ctl control, bool checked) override;
    void SetCheckedQuiet(Ctl control, bool checked) override;
    void SetColor(Ctl control, TColor color) override;
    TColor Color(Ctl control) const override;
    void SetCaption(const std::string& caption) override;
    void MemoAdd(const std::string& line) override;
    void MemoClear() override;
    std::vector<std::string> MemoLines() const override;
    Canvas& WindowCanvas() override { return canvas_; }
    Canvas& LinGraphCanvas() override;
    void SetLinGraphSize(int width, int height) override;

    QWidget* Widget(Ctl control) const { return widgets_[static_cast<size_t>(control)]; }

#define PENDULUM_CONTROL_MEMBER(name, kind, ...) WidgetOf<ControlKind::kind>::type* name = nullptr;
    PENDULUM_CONTROLS(PENDULUM_CONTROL_MEMBER)
#undef PENDULUM_CONTROL_MEMBER

#define PENDULUM_TIMER_MEMBER(name, ...) QTimer* name = nullptr;
    PENDULUM_TIMERS(PENDULUM_TIMER_MEMBER)
#undef PENDULUM_TIMER_MEMBER

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildControls();
    void BuildCaptions();
    void GroundEditBoxes();
    void CreateTimers();
    void ConnectEvents();

    Canvas canvas_;
    std::string exeDir_;
    std::array<QWidget*, ControlCount> widgets_{};
    std::array<TColor, ControlCount> lampColors_{}; // each lamp's colour as last set
    std::unique_ptr<Console> console_;
    // The memo's document always holds one block; this tells "no lines" apart from "one empty line".
    bool memoEmpty_ = false;
};

// Settings of the display connection, made before the application object exists. The console's
// repaints are a few small boxes ten times a second: on X11, sending them in the request stream costs
// less than shared-memory images, each of which makes the next paint wait for a round trip to the
// server. An operator's own setting of the variable is kept.
void PrepareDisplayEnvironment();
